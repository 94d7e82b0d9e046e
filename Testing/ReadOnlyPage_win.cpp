// ReadOnlyPage_win.cpp - the page from VirtualAlloc, sealed by VirtualProtect.
#include "ReadOnlyPage.h"

#include "Win32.h"

namespace Testing {

// Commits one zero-filled page, writable until sealed; a null start marks a failed allocation for
// the other methods.
ReadOnlyPage::ReadOnlyPage()
    : m_start(static_cast<unsigned char*>(VirtualAlloc(nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE))) {}

ReadOnlyPage::~ReadOnlyPage() {
    if (m_start != nullptr)
        VirtualFree(m_start, 0, MEM_RELEASE);
}

bool ReadOnlyPage::Seal() {
    // VirtualProtect fails when given no place for the old protection.
    DWORD previous = 0;
    return m_start != nullptr && VirtualProtect(m_start, kSize, PAGE_READONLY, &previous) != 0;
}

} // namespace Testing
