// MemoryManager.cpp - the memory manager and the string allocator, over one
// tracker of every live block: its size and which of the two gave it.
#include "MemoryManager.h"
#include "VemoStandIn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

using VemoStandIn::AllocatorEvent;
using VemoStandIn::AllocatorEventKind;

constexpr size_t kEventsKept = 4096;

// Fresh bytes are filled with this, so that code reading memory it never
// wrote sees a recognisable pattern rather than an accidental zero.
constexpr int kFreshByte = 0xCD;

// Blocks of this many bytes or more are resized by the C runtime, in place
// when it can; smaller ones move on every resize (see Tracker::Resize).
constexpr unsigned long kResizedInPlaceFrom = 4096;

enum class Giver { StringAllocator, MemoryManager };

struct LiveBlock {
    unsigned long size;
    Giver giver;
};

const char* GiverName(Giver giver) {
    return giver == Giver::StringAllocator ? "the string allocator" : "the memory manager";
}

// The heap under both interfaces. One mutex guards it all: string blocks
// are made on the caller's thread and released on a worker's, and the
// reverse. The tracker's own containers use the ordinary heap, never the
// blocks it hands out.
class Tracker {
public:
    void* StringAllocate(unsigned long& size);
    void StringRelease(void* block, unsigned long size);
    void* Allocate(unsigned long size, bool zeroed);
    void Free(void* block);
    void Resize(void*& block, unsigned long newSize);

    long LiveBlockCount();
    long ErrorCount();
    const char* LastError();
    void FailAllocation(long nth);
    bool FailurePending();
    void SetGranularity(unsigned long granularity);
    void ClearEvents();
    long EventCount();
    AllocatorEvent Event(long index);

private:
    // Each of these is called with the mutex held.
    bool TakeInjectedFailure();
    void Record(AllocatorEventKind kind, const void* block, const void* resultBlock, unsigned long requested,
                unsigned long granted, bool failed);
    void Misuse(const std::string& call, const std::string& problem);

    std::mutex m_mutex;
    std::unordered_map<const void*, LiveBlock> m_blocks;
    std::deque<AllocatorEvent> m_events;
    long m_errorCount = 0;
    std::string m_lastError;
    long m_failCountdown = 0;
    unsigned long m_granularity = 1;
};

Tracker& TheTracker() {
    // Never destroyed: strings of other modules' static objects may still
    // be released while the process ends.
    static Tracker* tracker = new Tracker;
    return *tracker;
}

// The call as a misuse report names it. Made only for a report: formatting
// it for every release cost a quarter of what an unload adds to its floor.
std::string Describe(const char* function, const void* block, const char* sizeText = nullptr) {
    char text[128];
    if (sizeText)
        std::snprintf(text, sizeof text, "%s(%p, %s)", function, block, sizeText);
    else
        std::snprintf(text, sizeof text, "%s(%p)", function, block);
    return text;
}

std::string DescribeStringRelease(const void* block, unsigned long size) {
    return Describe("TStringAllocatorMemRelease", block, std::to_string(size).c_str());
}

void* NewBlock(unsigned long size) {
    // malloc(0) may answer null, which would read as a failure.
    return std::malloc(size ? size : 1);
}

bool Tracker::TakeInjectedFailure() {
    if (m_failCountdown <= 0)
        return false;
    return --m_failCountdown == 0;
}

void Tracker::Record(AllocatorEventKind kind, const void* block, const void* resultBlock, unsigned long requested,
                     unsigned long granted, bool failed) {
    if (m_events.size() == kEventsKept)
        m_events.pop_front();
    m_events.push_back(AllocatorEvent{kind, block, resultBlock, requested, granted, failed});
}

void Tracker::Misuse(const std::string& call, const std::string& problem) {
    ++m_errorCount;
    m_lastError = call + ": " + problem;
    std::fprintf(stderr, "VemoUtilities: allocator misuse: %s\n", m_lastError.c_str());
    std::fflush(stderr);
}

void* Tracker::StringAllocate(unsigned long& size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned long requested = size;
    void* block = nullptr;
    unsigned long granted = (requested + m_granularity - 1) / m_granularity * m_granularity;
    if (!TakeInjectedFailure())
        block = NewBlock(granted);
    if (!block) {
        Record(AllocatorEventKind::StringAllocate, nullptr, nullptr, requested, 0, /*failed=*/true);
        return nullptr;
    }
    std::memset(block, kFreshByte, granted);
    m_blocks[block] = LiveBlock{granted, Giver::StringAllocator};
    Record(AllocatorEventKind::StringAllocate, block, block, requested, granted, /*failed=*/false);
    size = granted;
    return block;
}

void Tracker::StringRelease(void* block, unsigned long size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!block) {
        Record(AllocatorEventKind::StringRelease, nullptr, nullptr, size, 0, /*failed=*/false);
        return;
    }
    auto found = m_blocks.find(block);
    if (found == m_blocks.end()) {
        Misuse(DescribeStringRelease(block, size), "the block was never handed out, or was released already");
        Record(AllocatorEventKind::StringRelease, block, block, size, 0, /*failed=*/true);
        return;
    }
    LiveBlock live = found->second;
    if (live.giver != Giver::StringAllocator) {
        Misuse(DescribeStringRelease(block, size), std::string("the block came from ") + GiverName(live.giver));
        Record(AllocatorEventKind::StringRelease, block, block, size, live.size, /*failed=*/true);
        return;
    }
    if (live.size != size) {
        Misuse(DescribeStringRelease(block, size), "the block has " + std::to_string(live.size) + " bytes");
        Record(AllocatorEventKind::StringRelease, block, block, size, live.size, /*failed=*/true);
        return;
    }
    m_blocks.erase(found);
    Record(AllocatorEventKind::StringRelease, block, block, size, live.size, /*failed=*/false);
    std::free(block);
}

void* Tracker::Allocate(unsigned long size, bool zeroed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    void* block = nullptr;
    if (!TakeInjectedFailure())
        block = NewBlock(size);
    if (!block) {
        Record(AllocatorEventKind::Allocate, nullptr, nullptr, size, 0, /*failed=*/true);
        return nullptr;
    }
    std::memset(block, zeroed ? 0 : kFreshByte, size);
    m_blocks[block] = LiveBlock{size, Giver::MemoryManager};
    Record(AllocatorEventKind::Allocate, block, block, size, size, /*failed=*/false);
    return block;
}

void Tracker::Free(void* block) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!block) {
        Record(AllocatorEventKind::Free, nullptr, nullptr, 0, 0, /*failed=*/false);
        return;
    }
    auto found = m_blocks.find(block);
    if (found == m_blocks.end()) {
        Misuse(Describe("IMemoryManager::Free", block), "the block was never handed out, or was freed already");
        Record(AllocatorEventKind::Free, block, block, 0, 0, /*failed=*/true);
        return;
    }
    LiveBlock live = found->second;
    if (live.giver != Giver::MemoryManager) {
        Misuse(Describe("IMemoryManager::Free", block), std::string("the block came from ") + GiverName(live.giver));
        Record(AllocatorEventKind::Free, block, block, 0, live.size, /*failed=*/true);
        return;
    }
    m_blocks.erase(found);
    Record(AllocatorEventKind::Free, block, block, 0, live.size, /*failed=*/false);
    std::free(block);
}

// A copy of the first `kept` bytes of `block` in a new block of `newSize`
// bytes, and `block` freed; null, with `block` as it was, when there is no
// memory for the copy.
void* MovedBlock(void* block, unsigned long kept, unsigned long newSize) {
    void* moved = NewBlock(newSize);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, kept);
    std::free(block);
    return moved;
}

// A failure, of either kind, sets `block` to null and frees nothing: the
// caller still holds the old pointer, and the block stays live and tracked
// with its old size until the caller releases it.
void Tracker::Resize(void*& block, unsigned long newSize) {
    std::lock_guard<std::mutex> lock(m_mutex);
    void* oldBlock = block;
    auto found = m_blocks.find(oldBlock);
    if (found == m_blocks.end()) {
        Misuse(Describe("IMemoryManager::Resize", oldBlock, std::to_string(newSize).c_str()),
               "the block was never handed out, or was released already");
        Record(AllocatorEventKind::Resize, oldBlock, oldBlock, newSize, 0, /*failed=*/true);
        block = nullptr;
        return;
    }
    LiveBlock live = found->second;
    unsigned long kept = live.size < newSize ? live.size : newSize;
    // A small block always moves, so that a caller that keeps using the old
    // address fails here rather than in the field; the tests' strings are
    // small. A large one goes to the C runtime, which grows it where it lies
    // when it can: a string above 4 KB grows in steps of 4 KB, and moving
    // its block on every step made a long string quadratic to build. Either
    // way a failure leaves the block as it was.
    void* newBlock = nullptr;
    if (!TakeInjectedFailure())
        newBlock = live.size < kResizedInPlaceFrom ? MovedBlock(oldBlock, kept, newSize)
                                                   : std::realloc(oldBlock, newSize ? newSize : 1);
    if (!newBlock) {
        Record(AllocatorEventKind::Resize, oldBlock, oldBlock, newSize, 0, /*failed=*/true);
        block = nullptr;
        return;
    }
    std::memset(static_cast<char*>(newBlock) + kept, kFreshByte, newSize - kept);

    // The entry follows the block, its node re-keyed rather than made anew,
    // so that nothing here can fail once the old block is gone. The giver
    // stays: a grown string block still goes back through the string
    // allocator, with its new size.
    auto entry = m_blocks.extract(found);
    entry.key() = newBlock;
    entry.mapped().size = newSize;
    m_blocks.insert(std::move(entry));
    Record(AllocatorEventKind::Resize, oldBlock, newBlock, newSize, newSize, /*failed=*/false);
    block = newBlock;
}

long Tracker::LiveBlockCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<long>(m_blocks.size());
}

long Tracker::ErrorCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errorCount;
}

const char* Tracker::LastError() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError.c_str();
}

void Tracker::FailAllocation(long nth) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failCountdown = nth > 0 ? nth : 0;
}

bool Tracker::FailurePending() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failCountdown > 0;
}

void Tracker::SetGranularity(unsigned long granularity) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_granularity = granularity ? granularity : 1;
}

void Tracker::ClearEvents() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

long Tracker::EventCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<long>(m_events.size());
}

AllocatorEvent Tracker::Event(long index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || static_cast<size_t>(index) >= m_events.size())
        return AllocatorEvent{};
    return m_events[static_cast<size_t>(index)];
}

class TrackedMemoryManager final : public Util::IMemoryManager {
public:
    void* Allocate(unsigned long size) override { return TheTracker().Allocate(size, /*zeroed=*/false); }
    void* AllocateZeroed(unsigned long size) override { return TheTracker().Allocate(size, /*zeroed=*/true); }
    void Free(void* block) override { TheTracker().Free(block); }
    void Resize(void*& block, unsigned long newSize) override { TheTracker().Resize(block, newSize); }
};

} // namespace

namespace Util {

IMemoryManager& GetMemoryManager() {
    static TrackedMemoryManager manager;
    return manager;
}

void* TStringAllocatorMemAllocate(unsigned long& size) {
    return TheTracker().StringAllocate(size);
}

void TStringAllocatorMemRelease(void* block, unsigned long size) {
    TheTracker().StringRelease(block, size);
}

} // namespace Util

namespace VemoStandIn {

long GetLiveBlockCount() {
    return TheTracker().LiveBlockCount();
}

long GetAllocatorErrorCount() {
    return TheTracker().ErrorCount();
}

const char* GetLastAllocatorError() {
    return TheTracker().LastError();
}

void FailAllocation(long nth) {
    TheTracker().FailAllocation(nth);
}

bool IsAllocationFailurePending() {
    return TheTracker().FailurePending();
}

void SetStringAllocatorGranularity(unsigned long granularity) {
    TheTracker().SetGranularity(granularity);
}

void ClearAllocatorEvents() {
    TheTracker().ClearEvents();
}

long GetAllocatorEventCount() {
    return TheTracker().EventCount();
}

AllocatorEvent GetAllocatorEvent(long index) {
    return TheTracker().Event(index);
}

} // namespace VemoStandIn
