// MicrosoftException.h - std::exception and std::bad_alloc as Microsoft's
// C++ runtime lays them out, for modules built in its ABI without its headers.
#pragma once

// A host built with Microsoft's headers catches these as its own and reads
// them inline: the layout is a table pointer followed by the runtime's
// __std_exception_data, and the table is [scalar deleting destructor, what].
// The copy and the release of the text are the runtime's own functions.
extern "C" {
struct __std_exception_data {
    const char* _What;
    bool _DoFree;
};
void __cdecl __std_exception_copy(const __std_exception_data* from, __std_exception_data* to);
void __cdecl __std_exception_destroy(__std_exception_data* data);
}

namespace std {

class exception {
public:
    exception() noexcept : m_data() {}
    // The text is a literal that lives as long as the program: not copied.
    exception(const char* literal, int) noexcept : m_data() { m_data._What = literal; }
    exception(const exception& other) noexcept : m_data() { __std_exception_copy(&other.m_data, &m_data); }
    exception& operator=(const exception& other) noexcept {
        if (this == &other)
            return *this;
        __std_exception_destroy(&m_data);
        __std_exception_copy(&other.m_data, &m_data);
        return *this;
    }
    virtual ~exception() noexcept { __std_exception_destroy(&m_data); }
    virtual const char* what() const { return m_data._What ? m_data._What : "Unknown exception"; }

private:
    __std_exception_data m_data;
};

class bad_alloc : public exception {
public:
    bad_alloc() noexcept : exception("bad allocation", 1) {}
};

} // namespace std

static_assert(sizeof(std::exception) == 12, "a table pointer, the text and its owner flag");
static_assert(sizeof(std::bad_alloc) == sizeof(std::exception), "bad_alloc adds no field");
