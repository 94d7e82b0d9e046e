// EngineFiles.cpp - the steps that every file operation of the engine takes.
#include "EngineFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace DBToolsEngine {
namespace {

// Numbers the disk-changing steps and lets an installed observer refuse one, and separately makes
// and recognises run tags. Setting an observer restarts the count; each step then takes the next
// number, copies the observer and its context under the mutex, and asks it. The count and the
// rename switch are atomics, read without that mutex.
struct Observer {
    std::mutex mutex;
    StepObserver observer = nullptr;
    void* context = nullptr;
};

Observer& TheObserver() {
    static Observer observer;
    return observer;
}

std::atomic<long> g_steps{0};

std::atomic<bool> g_renameCannotRefuse{false};

} // namespace

std::string NewRunTag() {
    static std::atomic<unsigned> counter{0};
    unsigned long long mixed =
        static_cast<unsigned long long>(std::chrono::system_clock::now().time_since_epoch().count()) ^
        (static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&counter)) << 20) ^
        (static_cast<unsigned long long>(++counter) << 44);
    // Mixed so that runs close in time differ in every digit.
    mixed ^= mixed >> 29;
    // The product carries low bits upwards; the shift after it brings the high half back down into
    // the 48 bits that are kept.
    mixed *= 0xBF58476D1CE4E5B9ull;
    mixed ^= mixed >> 32;
    char tag[13];
    // 48 bits make at most 12 digits, padded with zeros: 0xabc gives "000000000abc". The 13th char
    // holds the terminator.
    std::snprintf(tag, sizeof tag, "%012llx", mixed & 0xFFFFFFFFFFFFull);
    return tag;
}

bool IsRunTag(const std::string& text) {
    // Capitals are refused, since NewRunTag writes only lowercase digits.
    return text.size() == kRunTagLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

void SetStepObserver(StepObserver observer, void* context) {
    Observer& state = TheObserver();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.observer = observer;
    state.context = context;
    g_steps = 0;
}

void SetRenameCannotRefuse(bool cannot) {
    g_renameCannotRefuse = cannot;
}

bool RenameCannotRefuse() {
    return g_renameCannotRefuse.load();
}

long StepsTaken() {
    return g_steps.load();
}

bool TakeStep(const char* action, const std::string& path, std::string& error) {
    // Counted before the observer is asked, so a refused step uses up a number too.
    const long step = ++g_steps;
    StepObserver observer;
    void* context;
    {
        Observer& state = TheObserver();
        std::lock_guard<std::mutex> lock(state.mutex);
        observer = state.observer;
        context = state.context;
    }
    // Called without the lock: an observer may start an unload of its own.
    if (observer == nullptr || observer(step, action, path.c_str(), context))
        return true;
    error = "Permission denied";
    return false;
}

// Closes a file left open, with no sync and no error reported; the file itself stays on disk.
NewFile::~NewFile() {
    Release();
}

} // namespace DBToolsEngine
