// ReadOnlyPage_posix.cpp - the page from mmap, sealed by mprotect.
#include "ReadOnlyPage.h"

#include <sys/mman.h>

namespace Testing {

// Holds one private anonymous page, writable until sealed; a null start marks a failed mapping for
// the other methods.
ReadOnlyPage::ReadOnlyPage() : m_start(nullptr) {
    void* page = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null.
    if (page != MAP_FAILED)
        m_start = static_cast<unsigned char*>(page);
}

ReadOnlyPage::~ReadOnlyPage() {
    if (m_start != nullptr)
        munmap(m_start, kSize);
}

bool ReadOnlyPage::Seal() {
    return m_start != nullptr && mprotect(m_start, kSize, PROT_READ) == 0;
}

} // namespace Testing
