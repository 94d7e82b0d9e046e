// DBToolsScript.cpp - the process-wide script and call log of the stand-in
// database tools.
#include "DBToolsScript.h"

#include "Engine.h"
#include "OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace DBToolsScript {
namespace {

// Entry::None and the six entry points; the last entry is UnloadFini.
constexpr int ENTRY_COUNT = static_cast<int>(Entry::UnloadFini) + 1;

// The pointer fields of each record that lead to texts.
constexpr int UNLOAD_TEXT_OFFSETS[] = {
    offsetof(DBUnloadInfo, connectionString),
    offsetof(DBUnloadInfo, reserved6),
    offsetof(DBUnloadInfo, unloadDirectory),
    offsetof(DBUnloadInfo, reloadFileName),
};
constexpr int RENAME_TEXT_OFFSETS[] = {
    offsetof(DBLogRenameInfo, databaseFile),
    offsetof(DBLogRenameInfo, logName),
    offsetof(DBLogRenameInfo, reserved10),
};
constexpr int UNLOAD_TEXT_COUNT = static_cast<int>(std::size(UNLOAD_TEXT_OFFSETS));
constexpr int RENAME_TEXT_COUNT = static_cast<int>(std::size(RENAME_TEXT_OFFSETS));
constexpr int MAX_TEXT_COUNT = std::max(UNLOAD_TEXT_COUNT, RENAME_TEXT_COUNT);

struct TextCopy {
    int offset = -1;
    std::optional<std::string> text; // empty for a null pointer
};

struct LoggedCall {
    Call call;
    TextCopy texts[MAX_TEXT_COUNT];
};

// Invariant: `log` only grows between resets, and a deque never moves its
// elements when it grows, so the texts handed out by GetCallText stay put
// while further calls arrive on other threads.
struct State {
    State();

    std::mutex mutex;
    bool engine = true;
    short results[ENTRY_COUNT] = {};
    std::vector<std::optional<std::string>> unloadMessages;
    std::deque<LoggedCall> log;
};

// The names the environment's script uses for the entry points.
constexpr struct {
    const char* name;
    Entry entry;
} ENTRY_NAMES[] = {
    {"Init", Entry::Init},           {"Fini", Entry::Fini},     {"RenameLog", Entry::RenameLog},
    {"UnloadInit", Entry::UnloadInit}, {"Unload", Entry::Unload}, {"UnloadFini", Entry::UnloadFini},
};

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// A program that cannot call this library, such as a host trying Karvel by
// hand, scripts the tools from its environment, read once when the process
// first reaches them:
//   DBTOOLS_RESULTS="RenameLog=5,Unload=-1"     results by entry point name
//   DBTOOLS_UNLOAD_MESSAGES="first|second"      messages that DBUnload sends
// Reset() goes back to all zero, without them.
State::State() {
    if (const char* results = std::getenv("DBTOOLS_RESULTS")) {
        engine = false;
        for (const std::string& setting : Split(results, ',')) {
            std::string::size_type equals = setting.find('=');
            for (const auto& entry : ENTRY_NAMES)
                if (equals != std::string::npos && setting.compare(0, equals, entry.name) == 0 &&
                    std::strlen(entry.name) == equals)
                    this->results[static_cast<int>(entry.entry)] =
                        static_cast<short>(std::strtol(setting.c_str() + equals + 1, nullptr, 0));
        }
    }
    if (const char* messages = std::getenv("DBTOOLS_UNLOAD_MESSAGES")) {
        engine = false;
        for (const std::string& message : Split(messages, '|'))
            unloadMessages.emplace_back(message);
    }
}

State& TheState() {
    static State state;
    return state;
}

// Plain atomics, not part of State: dbtool9a.dll may report its unload while
// the process exits, when State may be destroyed already.
std::atomic<long> g_unloadModuleLoads{0};
std::atomic<long> g_unloadModuleUnloads{0};

bool IsEntry(Entry entry) {
    int value = static_cast<int>(entry);
    return value > 0 && value < ENTRY_COUNT;
}

// The engine's work for one call: its result.
using EngineWork = std::function<short()>;

// Logs one call and answers: in engine mode what `engineWork` answers, run
// with no lock held, else the scripted result; `messages` (when not null)
// gets a copy of the unload messages, taken under the same lock as the
// script's result. The log holds the call as it arrived.
short LogCall(Entry entry, const void* record, int recordSize, const int* textOffsets, int textCount,
              const EngineWork& engineWork, std::vector<std::optional<std::string>>* messages) {
    LoggedCall logged{};
    logged.call.entry = entry;
    logged.call.record = record;
    if (record != nullptr) {
        logged.call.recordSize = recordSize;
        std::memcpy(logged.call.recordBytes, record, recordSize);
        for (int i = 0; i < textCount; ++i) {
            const char* text = nullptr;
            std::memcpy(&text, logged.call.recordBytes + textOffsets[i], sizeof text);
            logged.texts[i].offset = textOffsets[i];
            if (text != nullptr)
                logged.texts[i].text = text;
        }
    }

    State& state = TheState();
    std::unique_lock<std::mutex> lock(state.mutex);
    if (!state.engine) {
        logged.call.result = state.results[static_cast<int>(entry)];
        if (messages != nullptr)
            *messages = state.unloadMessages;
        state.log.push_back(std::move(logged));
        return state.log.back().call.result;
    }
    state.log.push_back(std::move(logged));
    std::size_t index = state.log.size() - 1;
    lock.unlock();
    short result = engineWork ? engineWork() : EXIT_OKAY;
    lock.lock();
    // A Reset meanwhile has emptied the log.
    if (index < state.log.size())
        state.log[index].call.result = result;
    return result;
}

} // namespace

void Reset() {
    State& state = TheState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        for (short& result : state.results)
            result = 0;
        state.engine = false;
        state.unloadMessages.clear();
        state.log.clear();
    }
    DBToolsEngine::SetWriteLimit(-1);
    g_unloadModuleLoads = 0;
    g_unloadModuleUnloads = 0;
}

void UseEngine() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.engine = true;
}

bool UsesEngine() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.engine;
}

void SetEngineWriteLimit(long long bytes) {
    DBToolsEngine::SetWriteLimit(bytes);
}

void SetResult(Entry entry, short result) {
    if (!IsEntry(entry))
        return;
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.engine = false;
    state.results[static_cast<int>(entry)] = result;
}

short GetResult(Entry entry) {
    if (!IsEntry(entry))
        return 0;
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.results[static_cast<int>(entry)];
}

void AddUnloadMessage(const char* message) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.engine = false;
    if (message == nullptr)
        state.unloadMessages.emplace_back();
    else
        state.unloadMessages.emplace_back(message);
}

int GetCallCount() {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return static_cast<int>(state.log.size());
}

int CountCalls(Entry entry) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    int count = 0;
    for (const LoggedCall& logged : state.log)
        if (logged.call.entry == entry)
            ++count;
    return count;
}

Call GetCall(int index) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (index < 0 || index >= static_cast<int>(state.log.size()))
        return Call{};
    return state.log[index].call;
}

const char* GetCallText(int index, int offset) {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (index < 0 || index >= static_cast<int>(state.log.size()))
        return nullptr;
    for (const TextCopy& copy : state.log[index].texts)
        if (copy.offset == offset && copy.text)
            return copy.text->c_str();
    return nullptr;
}

long GetUnloadModuleLoads() {
    return g_unloadModuleLoads;
}

long GetUnloadModuleUnloads() {
    return g_unloadModuleUnloads;
}

const char* EntryName(Entry entry) {
    switch (entry) {
    case Entry::None: break;
    case Entry::Init: return "DBToolsInit (dbtool9.dll)";
    case Entry::Fini: return "DBToolsFini (dbtool9.dll)";
    case Entry::RenameLog: return "DBRenameLog (dbtool9.dll)";
    case Entry::UnloadInit: return "DBToolsInit (dbtool9a.dll)";
    case Entry::Unload: return "DBUnload (dbtool9a.dll)";
    case Entry::UnloadFini: return "DBToolsFini (dbtool9a.dll)";
    }
    return "no entry";
}

short AnswerToolsCall(Entry entry, const DBToolsInfo* info) {
    return LogCall(entry, info, sizeof(DBToolsInfo), nullptr, 0, nullptr, nullptr);
}

short AnswerRenameLog(const DBLogRenameInfo* info) {
    EngineWork rename = [info] {
        return info != nullptr ? DBToolsEngine::RenameLog(*info) : short{DBToolsEngine::RESULT_BAD_RECORD};
    };
    return LogCall(Entry::RenameLog, info, sizeof(DBLogRenameInfo), RENAME_TEXT_OFFSETS, RENAME_TEXT_COUNT, rename,
                   nullptr);
}

short AnswerUnload(const DBUnloadInfo* info) {
    EngineWork unload = [info] {
        return info != nullptr ? DBToolsEngine::Unload(*info) : short{DBToolsEngine::RESULT_BAD_RECORD};
    };
    std::vector<std::optional<std::string>> messages;
    short result = LogCall(Entry::Unload, info, sizeof(DBUnloadInfo), UNLOAD_TEXT_OFFSETS, UNLOAD_TEXT_COUNT, unload,
                           &messages);
    if (info == nullptr || info->messageRoutine == nullptr)
        return result;
    // The callback gets writable text, as from the real tools, and no lock is
    // held meanwhile: a callback that reads the log must not deadlock.
    for (std::optional<std::string>& message : messages)
        info->messageRoutine(message ? message->data() : nullptr);
    return result;
}

void NoteUnloadModuleLoaded() {
    ++g_unloadModuleLoads;
}

void NoteUnloadModuleUnloaded() {
    ++g_unloadModuleUnloads;
}

} // namespace DBToolsScript
