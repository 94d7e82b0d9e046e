// ScopedLibrary.h - the owner of one loaded module: it frees the module when
// it goes, so that no path can skip the release, moves but never copies, and
// finds the module's functions by name.
#pragma once

#include "Win32.h"

class ScopedLibrary {
public:
    // Owns nothing.
    ScopedLibrary() = default;
    // Owns `module`, a handle that LoadLibraryA answered; null owns nothing.
    explicit ScopedLibrary(HMODULE module) : m_module(module) {}
    // Loads `fileName` as LoadLibraryA loads it; owns nothing when that
    // fails, and the loader's reason is still the last error.
    explicit ScopedLibrary(const char* fileName) : m_module(LoadLibraryA(fileName)) {}

    ~ScopedLibrary() { reset(); }

    ScopedLibrary(const ScopedLibrary&) = delete;
    ScopedLibrary& operator=(const ScopedLibrary&) = delete;

    // The module goes with the move; `other` owns nothing afterwards.
    ScopedLibrary(ScopedLibrary&& other) noexcept : m_module(other.release()) {}
    // Frees the module owned so far, then takes `other`'s.
    ScopedLibrary& operator=(ScopedLibrary&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    HMODULE get() const { return m_module; }
    bool is_valid() const { return m_module != nullptr; }

    // Gives the module up without freeing it: the caller frees it, or keeps
    // it loaded on purpose.
    [[nodiscard]] HMODULE release() {
        HMODULE module = m_module;
        m_module = nullptr;
        return module;
    }

    // Frees the module owned so far, if any, and owns `module` instead.
    void reset(HMODULE module = nullptr) {
        HMODULE old = m_module;
        m_module = module;
        if (old != nullptr)
            FreeLibrary(old);
    }

    // The module's export `name` as the function pointer type `Function`;
    // null when the module lacks it, or when nothing is owned (on Windows a
    // null module would search the main program instead).
    template <typename Function>
    Function GetFunction(const char* name) const {
        if (m_module == nullptr)
            return nullptr;
        return GetProcAddressAs<Function>(m_module, name);
    }

private:
    HMODULE m_module = nullptr;
};
