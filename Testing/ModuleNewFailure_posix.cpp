// ModuleNewFailure_posix.cpp - the program's operator new, which fails on
// request for the calls of one module.
#include "ModuleNewFailure.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// The load address of the module whose news fail; null for none.
std::atomic<const void*> g_module{nullptr};
std::atomic<long> g_countdown{0};

const void* ModuleOf(const void* address) {
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

bool TakeFailure(const void* caller) {
    // Only while armed: the module lookup takes the loader's lock.
    if (g_countdown.load() <= 0 || ModuleOf(caller) != g_module.load())
        return false;
    return g_countdown.fetch_sub(1) == 1;
}

void* Allocate(std::size_t size, const void* caller) {
    if (TakeFailure(caller))
        throw std::bad_alloc();
    // malloc(0) may answer null, which must not read as a failure.
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

} // namespace

// The program's definitions win over the runtime's for every module of the
// process, so the caller's return address tells which module asked. The
// nothrow and aligned forms keep the runtime's, which call these or free()
// their own blocks.
void* operator new(std::size_t size) {
    return Allocate(size, __builtin_return_address(0));
}

void* operator new[](std::size_t size) {
    return Allocate(size, __builtin_return_address(0));
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

namespace Testing {

ModuleNewFailure::ModuleNewFailure(const void* codeAddress) {
    g_countdown.store(0);
    g_module.store(ModuleOf(codeAddress));
}

ModuleNewFailure::~ModuleNewFailure() {
    g_countdown.store(0);
    g_module.store(nullptr);
}

bool ModuleNewFailure::Found() const {
    return g_module.load() != nullptr;
}

void ModuleNewFailure::FailNth(long nth) {
    g_countdown.store(nth > 0 ? nth : 0);
}

bool ModuleNewFailure::IsPending() const {
    return g_countdown.load() > 0;
}

} // namespace Testing
