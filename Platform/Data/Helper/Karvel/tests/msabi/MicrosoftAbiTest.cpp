// MicrosoftAbiTest.cpp - Karvel.dll as a host built with Microsoft's ABI meets
// it: its module entry, an assertion's arguments, the runner's use of a worker command's table, and
// the allocation failure that it lets out. A plain program: the test
// framework needs a C++ standard library, which this ABI lacks here.
#include "AsynchronousOperation.h"
#include "Karvel.h"
#include "MicrosoftException.h"
#include "Ops.h"
#include "VemoStandIn.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

// The compiler marks each object that passes a double with a reference to
// this; the C runtime's startup object, which defines it, is not linked in.
extern "C" int _fltused = 0;

namespace {

int g_failures = 0;

void Check(bool condition, const char* what, long got, long want) {
    if (condition)
        return;
    ++g_failures;
    printf("FAILED: %s: got %ld, want %ld\n", what, got, want);
}

void CheckEqual(long got, long want, const char* what) {
    Check(got == want, what, got, want);
}

HMODULE KarvelModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char*>(&Karvel::RenamePreSA10TransactionLog), &module);
    return module;
}

const IMAGE_NT_HEADERS32* Headers(HMODULE module) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

// ---- The module entry --------------------------------------------------------

// Karvel.dll turns off thread notifications at load. The call fails for a
// module with thread-local storage, and the entry ignores its answer; so
// the test makes the same call, and runs the entry once more with a
// sentinel in the last error, which a failed call would overwrite.
void TestEntryTurnsOffThreadNotifications() {
    HMODULE module = KarvelModule();
    Check(module != nullptr, "Karvel.dll is loaded", 0, 1);
    if (module == nullptr)
        return;
    SetLastError(0);
    BOOL disabled = DisableThreadLibraryCalls(module);
    Check(disabled != FALSE, "DisableThreadLibraryCalls(Karvel.dll)", static_cast<long>(GetLastError()), 0);

    typedef BOOL(WINAPI * Entry)(HINSTANCE, DWORD, LPVOID);
    const unsigned char* base = reinterpret_cast<const unsigned char*>(module);
    Entry entry =
        reinterpret_cast<Entry>(const_cast<unsigned char*>(base) + Headers(module)->OptionalHeader.AddressOfEntryPoint);
    const DWORD sentinel = 0x5EB7;
    SetLastError(sentinel);
    BOOL answer = entry(module, DLL_PROCESS_ATTACH, nullptr);
    CheckEqual(answer, TRUE, "the entry's answer at process attach");
    CheckEqual(static_cast<long>(GetLastError()), sentinel, "the last error after the entry ran");
    CheckEqual(entry(module, DLL_THREAD_ATTACH, nullptr), TRUE, "the entry's answer at thread attach");
}

// ---- The runner and a command's table --------------------------------------------

// Counts its copies, so that a command that the runner never destroyed, or
// destroyed twice, shows as a count other than zero.
struct CountingFunctor {
    long* runs;
    long* liveCopies;
    long answer;

    CountingFunctor(long* runs, long* liveCopies, long answer) : runs(runs), liveCopies(liveCopies), answer(answer) {
        ++*liveCopies;
    }
    CountingFunctor(const CountingFunctor& other)
        : runs(other.runs), liveCopies(other.liveCopies), answer(other.answer) {
        ++*liveCopies;
    }
    CountingFunctor& operator=(const CountingFunctor&) = delete;
    ~CountingFunctor() { --*liveCopies; }

    long operator()() {
        ++*runs;
        return answer;
    }
};

void TestRunnerRunsAndDestroysTheCommandOnce() {
    struct Case {
        const char* name;
        long runnerFailure; // 0: the runner runs the command
        long wantRuns;
        long wantAnswer;
    };
    const Case cases[] = {
        {"a command that runs", 0, 1, 1234},
        {"a runner that fails before running", -7, 0, -7},
    };
    for (const Case& c : cases) {
        printf("runner: %s\n", c.name);
        VemoStandIn::SetRunnerFailure(c.runnerFailure);
        long runs = 0;
        long liveCopies = 0;
        long answer = 0;
        {
            Util::AsynchronousOperation runner(100);
            answer = runner.Execute(CountingFunctor(&runs, &liveCopies, 1234), nullptr);
        }
        VemoStandIn::SetRunnerFailure(0);
        CheckEqual(answer, c.wantAnswer, "the runner's answer");
        CheckEqual(runs, c.wantRuns, "runs of the command");
        CheckEqual(liveCopies, 0, "copies of the functor left, the command's included");
    }
}

// ---- The allocation failure -------------------------------------------------------

// Karvel.dll's operator new takes its memory from the C runtime's malloc;
// the test points the module's import of malloc at this, which fails the
// chosen call.
long g_mallocCalls = 0;
long g_failingCall = 0;

void* __cdecl FailingMalloc(size_t size) {
    if (++g_mallocCalls == g_failingCall)
        return nullptr;
    return malloc(size);
}

// Points `module`'s import of `function` from the C runtime at `replacement`.
bool ReplaceRuntimeImport(HMODULE module, const char* function, void* replacement) {
    unsigned char* base = reinterpret_cast<unsigned char*>(module);
    const IMAGE_DATA_DIRECTORY& directory = Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    bool replaced = false;
    for (; descriptor->Name != 0; ++descriptor) {
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal))
                continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0)
                continue;
            DWORD protection = 0;
            VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, PAGE_READWRITE, &protection);
            addresses->u1.Function = reinterpret_cast<DWORD>(replacement);
            VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, protection, &protection);
            replaced = true;
        }
    }
    return replaced;
}

// Each of the library's two news (the message buffer and the worker
// command) fails in turn: the call leaves as std::bad_alloc, which this
// host catches as its own, and gives back every string block on the way.
// Once no new fails, the unload succeeds.
void TestAFailedNewLeavesAsBadAlloc() {
    HMODULE module = KarvelModule();
    Check(ReplaceRuntimeImport(module, "malloc", reinterpret_cast<void*>(&FailingMalloc)), "Karvel.dll imports malloc",
          0, 1);
    Util::TString<> reloadDirectory("C:\\out");
    Util::TString<> unloadDirectory("C:\\unload");
    Util::TString<> connectionString("UID=dba;PWD=sql;ENG=srv;DBN=books");
    Util::TString<> databasePath("C:\\data\\books.db");
    // The library makes its shared empty string on first use and keeps it;
    // one unload first, so that only what a failed call leaves counts.
    CheckEqual(
        Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connectionString, databasePath).GetCode(), 0,
        "the unload's status before any new fails");
    long liveBlocks = VemoStandIn::GetLiveBlockCount();
    long failedRounds = 0;
    for (long nth = 1; nth < 10; ++nth) {
        g_mallocCalls = 0;
        g_failingCall = nth;
        bool caught = false;
        const char* what = "";
        long code = 1;
        try {
            code = Karvel::UnloadPreSA10Database(reloadDirectory, unloadDirectory, connectionString, databasePath)
                       .GetCode();
        } catch (const std::bad_alloc& failure) {
            caught = true;
            what = failure.what();
        }
        CheckEqual(VemoStandIn::GetLiveBlockCount(), liveBlocks, "string blocks left after the call");
        if (g_mallocCalls < nth) {
            Check(!caught, "an unload without a failed new threw", 1, 0);
            CheckEqual(code, 0, "the unload's status once no new fails");
            break;
        }
        printf("allocation: new %ld failed\n", nth);
        ++failedRounds;
        Check(caught, "the failed new reached the host as std::bad_alloc", 0, 1);
        Check(strcmp(what, "bad allocation") == 0, "what() of the caught std::bad_alloc", 0, 0);
    }
    g_failingCall = 0;
    CheckEqual(failedRounds, 2, "news that the unload makes");
}

// ---- An assertion's arguments ---------------------------------------------------

// The call operator is this ABI's own code, inlined into its caller; the
// utility library reads the arguments behind the format's slot. A wrong
// slot shows as a message with wrong or garbled arguments.
// Each call is flattened: the call operator is inlined into it, as a
// caller's optimiser may do, and a slot taken from the operator's own
// parameter would then lie in a copy with nothing behind it.
#define KARVEL_INLINED_CALLS __attribute__((flatten))

char g_assertMessage[256];
int g_assertCount = 0;

void RecordAssertion(const VemoStandIn::Diagnostic& diagnostic, void* /*context*/) {
    if (diagnostic.kind != VemoStandIn::DiagnosticKind::Assert)
        return;
    ++g_assertCount;
    snprintf(g_assertMessage, sizeof g_assertMessage, "%s", diagnostic.message);
}

int g_pointee = 0;

KARVEL_INLINED_CALLS bool AssertInt(Util::Ops::AssertFunctor& check, bool condition) {
    return check(condition, "DBTools init error: %d", -14301);
}

KARVEL_INLINED_CALLS bool AssertLongsAndStrings(Util::Ops::AssertFunctor& check, bool condition) {
    return check(condition, "%ld %lu [%s] [%s]", -6082L, 4294967295UL, "C:\\data\\books.db", "");
}

KARVEL_INLINED_CALLS bool AssertDoubleAndPromoted(Util::Ops::AssertFunctor& check, bool condition) {
    short code = -7;
    return check(condition, "%.3f %hd %d %c", 3.14159, code, code, 'K');
}

KARVEL_INLINED_CALLS bool AssertMany(Util::Ops::AssertFunctor& check, bool condition) {
    return check(condition, "%d %s %ld %d %s %.1f %d %s %d %lu %s", 1, "two", 3L, 4, "five", 6.0, 7, "eight", 9, 10UL,
                 "eleven");
}

KARVEL_INLINED_CALLS bool AssertPointer(Util::Ops::AssertFunctor& check, bool condition) {
    return check(condition, "at %p.", static_cast<void*>(&g_pointee));
}

struct AssertionCase {
    bool (*call)(Util::Ops::AssertFunctor& check, bool condition);
    const char* message; // null: "at <the address of g_pointee>."
};

const AssertionCase kAssertionCases[] = {
    {&AssertInt, "DBTools init error: -14301"},
    {&AssertLongsAndStrings, "-6082 4294967295 [C:\\data\\books.db] []"},
    {&AssertDoubleAndPromoted, "3.142 -7 -7 K"},
    {&AssertMany, "1 two 3 4 five 6.0 7 eight 9 10 eleven"},
    {&AssertPointer, nullptr},
};

// The two runtimes print a pointer's hexadecimal digits in different cases;
// the address is read back instead.
bool IsPointeeMessage(const char* message) {
    void* pointer = nullptr;
    char end = 0;
    return sscanf(message, "at %p%c", &pointer, &end) == 2 && pointer == &g_pointee && end == '.';
}

void TestAnAssertionMessageArrivesWithItsArguments() {
    VemoStandIn::AddDiagnosticObserver(&RecordAssertion, nullptr);
    for (const AssertionCase& test : kAssertionCases) {
        const char* want = test.message ? test.message : "at <the address of g_pointee>.";
        const bool conditions[] = {true, false};
        for (bool condition : conditions) {
            g_assertCount = 0;
            g_assertMessage[0] = 0;
            bool answer;
            {
                Util::Ops::AssertFunctor check(Util::GetOps(), "src\\karvel", 42, "Test", "void Test()",
                                               static_cast<Util::Ops::EventType>(4));
                answer = test.call(check, condition);
            }
            CheckEqual(answer, condition, want);
            CheckEqual(g_assertCount, 1, want);
            bool arrived = test.message ? strcmp(g_assertMessage, want) == 0 : IsPointeeMessage(g_assertMessage);
            if (!arrived) {
                ++g_failures;
                printf("FAILED: assertion message: got \"%s\", want \"%s\"\n", g_assertMessage, want);
            }
        }
    }
    VemoStandIn::RemoveDiagnosticObserver(&RecordAssertion, nullptr);
}

} // namespace

int main() {
    TestEntryTurnsOffThreadNotifications();
    TestAnAssertionMessageArrivesWithItsArguments();
    TestRunnerRunsAndDestroysTheCommandOnce();
    TestAFailedNewLeavesAsBadAlloc();
    if (g_failures != 0) {
        printf("%d checks failed\n", g_failures);
        return 1;
    }
    printf("all checks passed\n");
    return 0;
}
