// ReadOnlyPage.h - one page of memory that a test fills and then seals, so
// that a write into it, by any module of the process, ends the program at
// the very instruction that makes it.
#pragma once

#include <cstddef>

namespace Testing {

class ReadOnlyPage {
public:
    static constexpr std::size_t kSize = 4096;

    // A writable page, zero-filled; Start() is null when the system gave none.
    ReadOnlyPage();
    ~ReadOnlyPage();
    ReadOnlyPage(const ReadOnlyPage&) = delete;
    ReadOnlyPage& operator=(const ReadOnlyPage&) = delete;

    unsigned char* Start() const { return m_start; }

    // Makes the page read-only from now on; false when the system refused.
    bool Seal();

private:
    unsigned char* m_start;
};

} // namespace Testing
