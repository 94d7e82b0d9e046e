// DBToolsScript.cpp - the process-wide script and call log of the stand-in
// database tools.
#include "DBToolsScript.h"

#include "Engine.h"
#include "EngineFiles.h"
#include "OutputFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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
constexpr int kEntryCount = static_cast<int>(Entry::UnloadFini) + 1;

// The pointer fields of each record that lead to texts.
constexpr int kUnloadTextOffsets[] = {
    offsetof(DBUnloadInfo, connectionString),
    offsetof(DBUnloadInfo, reserved6),
    offsetof(DBUnloadInfo, unloadDirectory),
    offsetof(DBUnloadInfo, reloadFileName),
};
constexpr int kRenameTextOffsets[] = {
    offsetof(DBLogRenameInfo, databaseFile),
    offsetof(DBLogRenameInfo, logName),
    offsetof(DBLogRenameInfo, reserved10),
};
constexpr int kUnloadTextCount = static_cast<int>(std::size(kUnloadTextOffsets));
constexpr int kRenameTextCount = static_cast<int>(std::size(kRenameTextOffsets));
constexpr int kMaxTextCount = std::max(kUnloadTextCount, kRenameTextCount);

struct TextCopy {
    int offset = -1;
    std::optional<std::string> text; // empty for a null pointer
};

struct LoggedCall {
    Call call;
    TextCopy texts[kMaxTextCount];
};

// What the environment scripts, once read.
struct EnvironmentScript {
    bool scripts = false; // either variable is set
    short results[kEntryCount] = {};
    std::vector<std::optional<std::string>> unloadMessages;
    std::string error; // why it cannot be read; empty when it can
};

// Invariant: `log` only grows between resets, and a deque never moves its
// elements when it grows, so the texts handed out by GetCallText stay put
// while further calls arrive on other threads.
struct State {
    State();
    void Use(EnvironmentScript script);

    std::mutex mutex;
    bool engine = true;
    short results[kEntryCount] = {};
    std::vector<std::optional<std::string>> unloadMessages;
    // Why the environment's script was refused; empty while none is. A
    // refused script answers every call with kScriptRefusedResult.
    std::string refusal;
    bool refusalShown = false; // written to standard error already
    std::deque<LoggedCall> log;
};

// The names the environment's script uses for the entry points.
constexpr struct {
    const char* name;
    Entry entry;
} ENTRY_NAMES[] = {
    {"Init", Entry::Init},           {"Fini", Entry::Fini},
    {"RenameLog", Entry::RenameLog}, {"UnloadInit", Entry::UnloadInit},
    {"Unload", Entry::Unload},       {"UnloadFini", Entry::UnloadFini},
};

constexpr char kResultsVariable[] = "DBTOOLS_RESULTS";
constexpr char kMessagesVariable[] = "DBTOOLS_UNLOAD_MESSAGES";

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

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

Entry EntryNamed(const std::string& name) {
    for (const auto& entry : ENTRY_NAMES)
        if (name == entry.name)
            return entry.entry;
    return Entry::None;
}

std::string EntryNameList() {
    std::string list;
    for (const auto& entry : ENTRY_NAMES)
        list += (list.empty() ? "" : ", ") + std::string(entry.name);
    return list;
}

// A C integer read whole (decimal, 0x hexadecimal or 0 octal, with its sign)
// that fits 16 bits either way: -32768 to 65535, so that 0xFFFF is the
// 16-bit result 0xFFFF, which callers read as -1.
std::optional<short> ReadResult(const std::string& text) {
    // strtoll would skip leading white space, and read "" as 0.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || value < -32768 || value > 65535)
        return std::nullopt;
    return static_cast<short>(static_cast<std::uint16_t>(value));
}

// Reads DBTOOLS_RESULTS into `results`: Name=number settings separated by
// commas, each name at most once. Answers what is wrong, or "".
std::string ReadResults(const std::string& text, short (&results)[kEntryCount]) {
    if (text.empty())
        return "it is empty.";
    bool given[kEntryCount] = {};
    for (const std::string& setting : Split(text, ',')) {
        if (setting.empty())
            return "it holds an empty setting; settings are separated by single commas.";
        std::string::size_type equals = setting.find('=');
        if (equals == std::string::npos)
            return Quoted(setting) + " is not Name=number.";
        std::string name = setting.substr(0, equals);
        Entry entry = EntryNamed(name);
        if (entry == Entry::None)
            return Quoted(name) + " is not an entry point (" + EntryNameList() + ").";
        int index = static_cast<int>(entry);
        if (given[index])
            return name + " is given twice.";
        std::string number = setting.substr(equals + 1);
        std::optional<short> result = ReadResult(number);
        if (!result)
            return Quoted(number) + ", the result of " + name + ", is not an integer from -32768 to 65535.";
        given[index] = true;
        results[index] = *result;
    }
    return "";
}

std::string Refusal(const char* variable, const char* value, const std::string& problem) {
    return variable + ("=" + Quoted(value)) + " cannot be read: " + problem;
}

// A program that cannot call this library, such as a host trying Karvel by
// hand, scripts the tools from its environment, read once when the process
// first reaches them:
//   DBTOOLS_RESULTS="RenameLog=5,Unload=0xFFFF"  results by entry point name:
//                                                Name=number, comma-separated,
//                                                each name once, -32768..65535
//   DBTOOLS_UNLOAD_MESSAGES="first|second"       messages that DBUnload sends
// Either one chooses script mode. A value that cannot be read in full is
// refused rather than half-read: a typo would otherwise leave the tools
// answering 0 for work they never did. A refused script makes every call
// fail and say why; see ScriptFromEnvironment. Reset() goes back to all
// zero, without them.
EnvironmentScript ReadEnvironment(const char* results, const char* messages) {
    EnvironmentScript script;
    script.scripts = results != nullptr || messages != nullptr;
    if (results != nullptr) {
        std::string problem = ReadResults(results, script.results);
        if (!problem.empty())
            script.error = Refusal(kResultsVariable, results, problem);
    }
    if (messages != nullptr && script.error.empty()) {
        if (messages[0] == '\0')
            script.error = Refusal(kMessagesVariable, messages, "it is empty.");
        else
            for (const std::string& message : Split(messages, '|'))
                script.unloadMessages.emplace_back(message);
    }
    if (!script.error.empty()) {
        std::fill(std::begin(script.results), std::end(script.results), short{0});
        script.unloadMessages.clear();
    }
    return script;
}

State::State() {
    Use(ReadEnvironment(std::getenv(kResultsVariable), std::getenv(kMessagesVariable)));
}

void State::Use(EnvironmentScript script) {
    engine = !script.scripts;
    std::copy(std::begin(script.results), std::end(script.results), std::begin(results));
    unloadMessages = std::move(script.unloadMessages);
    refusal = std::move(script.error);
    refusalShown = false;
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
    return value > 0 && value < kEntryCount;
}

// The engine's work for one call: its result.
using EngineWork = std::function<short()>;

// One call's answer: its result, and the messages that the stand-in sends
// through the record's callback before it answers.
struct Answer {
    short result;
    std::vector<std::optional<std::string>> messages;
};

// A program that only calls DBToolsInit, and gives it no callback, would
// see a failure and never why: the refusal also goes to standard error, once.
void ShowRefusal(const std::string& refusal) {
    std::fprintf(stderr, "stand-in database tools: %s Every call fails until it is set right.\n", refusal.c_str());
    std::fflush(stderr);
}

// Logs one call and answers: with a refused environment, the failure and
// its reason; in engine mode what `engineWork` answers, run with no lock
// held; else the scripted result, and for DBUnload the unload messages,
// taken under the same lock. The log holds the call as it arrived.
Answer LogCall(Entry entry, const void* record, int recordSize, const int* textOffsets, int textCount,
               const EngineWork& engineWork) {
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
    if (!state.refusal.empty()) {
        Answer answer{kScriptRefusedResult, {state.refusal}};
        bool show = !state.refusalShown;
        state.refusalShown = true;
        logged.call.result = answer.result;
        state.log.push_back(std::move(logged));
        lock.unlock();
        if (show)
            ShowRefusal(*answer.messages.front());
        return answer;
    }
    if (!state.engine) {
        Answer answer{state.results[static_cast<int>(entry)], {}};
        if (entry == Entry::Unload)
            answer.messages = state.unloadMessages;
        logged.call.result = answer.result;
        state.log.push_back(std::move(logged));
        return answer;
    }
    state.log.push_back(std::move(logged));
    std::size_t index = state.log.size() - 1;
    lock.unlock();
    short result = engineWork ? engineWork() : EXIT_OKAY;
    lock.lock();
    // A Reset meanwhile has emptied the log.
    if (index < state.log.size())
        state.log[index].call.result = result;
    return Answer{result, {}};
}

// Sends the answer's messages through `callback`, when there is one, and
// answers its result. The callback gets writable text, as from the real
// tools, and no lock is held meanwhile: a callback that reads the log must
// not deadlock.
short Deliver(Answer answer, DBMessageCallBack callback) {
    if (callback != nullptr)
        for (std::optional<std::string>& message : answer.messages)
            callback(message ? message->data() : nullptr);
    return answer.result;
}

// No exception leaves an entry point. The engine answers its own failures;
// what is left is the logging of a call, which fails only for want of
// memory: the message comes from no allocation.
short AnswerWithoutMemory(DBMessageCallBack callback) noexcept {
    char message[] = "The database tools ran out of memory before they could answer. Close other programs, then "
                     "try again.";
    if (callback != nullptr)
        callback(message);
    return RESULT_NO_MEMORY;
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
        state.refusal.clear();
        state.log.clear();
    }
    DBToolsEngine::SetWriteLimit(-1);
    DBToolsEngine::SetStatementLimit(-1);
    DBToolsEngine::SetInsertCaps(-1, -1);
    DBToolsEngine::SetRenameCannotRefuse(false);
    DBToolsEngine::SetMemoryLimit(-1);
    DBToolsEngine::SetStepObserver(nullptr, nullptr);
    g_unloadModuleLoads = 0;
    g_unloadModuleUnloads = 0;
}

void ScriptFromEnvironment(const char* results, const char* unloadMessages) {
    EnvironmentScript script = ReadEnvironment(results, unloadMessages);
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.Use(std::move(script));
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

void SetEngineStatementLimit(long long bytes) {
    DBToolsEngine::SetStatementLimit(bytes);
}

void SetEngineInsertCaps(long long rows, long long bytes) {
    DBToolsEngine::SetInsertCaps(rows, bytes);
}

void SetEngineRenameCannotRefuse(bool cannot) {
    DBToolsEngine::SetRenameCannotRefuse(cannot);
}

void SetEngineMemoryLimit(long long bytes) {
    DBToolsEngine::SetMemoryLimit(bytes);
}

void SetEngineStepObserver(EngineStepObserver observer, void* context) {
    DBToolsEngine::SetStepObserver(observer, context);
}

long CountEngineSteps() {
    return DBToolsEngine::StepsTaken();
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
    case Entry::None:
        break;
    case Entry::Init:
        return "DBToolsInit (dbtool9.dll)";
    case Entry::Fini:
        return "DBToolsFini (dbtool9.dll)";
    case Entry::RenameLog:
        return "DBRenameLog (dbtool9.dll)";
    case Entry::UnloadInit:
        return "DBToolsInit (dbtool9a.dll)";
    case Entry::Unload:
        return "DBUnload (dbtool9a.dll)";
    case Entry::UnloadFini:
        return "DBToolsFini (dbtool9a.dll)";
    }
    return "no entry";
}

short AnswerToolsCall(Entry entry, const DBToolsInfo* info) {
    DBMessageCallBack callback = info != nullptr ? info->errorRoutine : nullptr;
    try {
        Answer answer = LogCall(entry, info, sizeof(DBToolsInfo), nullptr, 0, nullptr);
        return Deliver(std::move(answer), callback);
    } catch (...) {
        return AnswerWithoutMemory(callback);
    }
}

namespace {

// A call that hands the engine a record: logged, then answered as the
// script says, or by the engine on the record the caller passed.
template <typename Info, int TextCount>
short AnswerRecordCall(Entry entry, const Info* info, const int (&textOffsets)[TextCount],
                       short (*engine)(const Info&)) {
    EngineWork work = [info, engine] { return info != nullptr ? engine(*info) : short{RESULT_BAD_RECORD}; };
    DBMessageCallBack callback = info != nullptr ? info->messageRoutine : nullptr;
    try {
        Answer answer = LogCall(entry, info, sizeof(Info), textOffsets, TextCount, work);
        return Deliver(std::move(answer), callback);
    } catch (...) {
        return AnswerWithoutMemory(callback);
    }
}

} // namespace

short AnswerRenameLog(const DBLogRenameInfo* info) {
    return AnswerRecordCall(Entry::RenameLog, info, kRenameTextOffsets, DBToolsEngine::RenameLog);
}

short AnswerUnload(const DBUnloadInfo* info) {
    return AnswerRecordCall(Entry::Unload, info, kUnloadTextOffsets, DBToolsEngine::Unload);
}

void NoteUnloadModuleLoaded() {
    ++g_unloadModuleLoads;
}

void NoteUnloadModuleUnloaded() {
    ++g_unloadModuleUnloads;
}

} // namespace DBToolsScript
