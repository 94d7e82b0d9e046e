// DiagnosticsTest.cpp - log lines, assertions, checks and status reports:
// their records, their log lines and their answers.
#include "Ops.h"
#include "ProcessAssert.h"
#include "VemoStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "VemoTestSupport.h"

namespace {

using Testing::RecordedDiagnostic;
using VemoStandIn::DiagnosticKind;

// The expected log lines below spell out the file and function again as literals, so a change here
// must be made there too. The signature shows up in the records but not in the log lines.
constexpr char kFile[] = "src\\karvel";
constexpr char kFunction[] = "Karvel::RenamePreSA10TransactionLog";
constexpr char kSignature[] = "Util::Status Karvel::RenamePreSA10TransactionLog(const char*)";

// Plain numbers cast to the enumerations, because records and log lines show them as numbers: a
// message logged with kLevel4 and kEvent5 reads "level 4 event 5".
const Util::Ops::Level kLevel4 = static_cast<Util::Ops::Level>(4);
const Util::Ops::EventType kEvent4 = static_cast<Util::Ops::EventType>(4);
const Util::Ops::EventType kEvent5 = static_cast<Util::Ops::EventType>(5);

// Every test logs into a file of its own and records what observers see.
class Diagnostics : public testing::Test {
protected:
    // The log is appended to, so a file left behind by an earlier run would add lines to the first
    // comparison. The members are built before this body runs, so the path set here comes after
    // anything m_defaults does on construction.
    Diagnostics() : m_logPath(testing::TempDir() + "vemo_diagnostics_test.log") {
        std::remove(m_logPath.c_str());
        VemoStandIn::SetLogFile(m_logPath.c_str());
    }
    // Runs before the members are destroyed, so the file goes while the recorder and the defaults
    // still exist.
    ~Diagnostics() override { std::remove(m_logPath.c_str()); }

    // Reads the file afresh on each call and drops the line ends. A missing file gives an empty
    // list, not an error.
    std::vector<std::string> LogLines() const {
        std::ifstream file(m_logPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    // Declared first, so it is built before the recorder and destroyed after it; keep this order.
    Testing::StandInDefaults m_defaults;
    Testing::DiagnosticRecorder m_recorder;
    std::string m_logPath;
};

TEST_F(Diagnostics, ALoggedMessageIsFormattedRecordedAndWrittenAsOneLine) {
    {
        // The inner scope destroys the functor before the checks, so a further report from its
        // destructor would show in the record count.
        Util::Ops::MessageFunctor log(Util::GetOps(), kLevel4, kEvent5, kFile, 123, kFunction, kSignature);
        log("Renaming %s (%d tries, %ld)\n", "C:\\db\\x.db", 2, -6082L);
    }

    // The values run: kind, level, event, file, line, function, signature, message, failed, status
    // code. The recorded message keeps the caller's trailing newline, while the log must show a
    // single line with no blank one after it.
    RecordedDiagnostic expected{DiagnosticKind::Log,
                                4,
                                5,
                                kFile,
                                123,
                                kFunction,
                                kSignature,
                                "Renaming C:\\db\\x.db (2 tries, -6082)\n",
                                false,
                                0};
    ASSERT_EQ(m_recorder.Records().size(), 1u);
    EXPECT_EQ(m_recorder.Records()[0], expected);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"VemoUtilities: log level 4 event 5 src\\karvel(123) "
                                                   "Karvel::RenamePreSA10TransactionLog: Renaming C:\\db\\x.db "
                                                   "(2 tries, -6082)"});
}

TEST_F(Diagnostics, TheLogFileIsAppendedTo) {
    {
        std::ofstream file(m_logPath);
        file << "earlier line\n";
    }
    // One functor serves both calls, and each call must give a line of its own.
    Util::Ops::MessageFunctor log(Util::GetOps(), kLevel4, kEvent5, kFile, 1, kFunction, kSignature);
    log("first");
    log("second");
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  "earlier line",
                  "VemoUtilities: log level 4 event 5 src\\karvel(1) Karvel::RenamePreSA10TransactionLog: first",
                  "VemoUtilities: log level 4 event 5 src\\karvel(1) Karvel::RenamePreSA10TransactionLog: second",
              }));
}

// The functor's own call operator answers the condition, whatever the
// utility library answers; ProcessAssertMessage is reached either way.
TEST_F(Diagnostics, AnAssertionReportsInEveryCaseAndAnswersItsCondition) {
    // The cases cross both values of the condition with both configured answers. The log line
    // follows the condition alone: "held" for true, "failed" for false, whatever assertAnswer is.
    struct Case {
        bool condition;
        bool assertAnswer;
        const char* logLine;
    };
    const Case cases[] = {
        {true, false,
         "VemoUtilities: assertion held event 4 src\\karvel(40) Karvel::RenamePreSA10TransactionLog: "
         "file C:\\a.db code 5"},
        {true, true,
         "VemoUtilities: assertion held event 4 src\\karvel(40) Karvel::RenamePreSA10TransactionLog: "
         "file C:\\a.db code 5"},
        {false, false,
         "VemoUtilities: assertion failed event 4 src\\karvel(40) Karvel::RenamePreSA10TransactionLog: "
         "file C:\\a.db code 5"},
        {false, true,
         "VemoUtilities: assertion failed event 4 src\\karvel(40) Karvel::RenamePreSA10TransactionLog: "
         "file C:\\a.db code 5"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "condition " << test.condition << ", answer " << test.assertAnswer);
        m_recorder.Clear();
        std::remove(m_logPath.c_str());
        VemoStandIn::SetAssertAnswer(test.assertAnswer);

        bool answer;
        {
            // The event comes last in this constructor, whereas MessageFunctor takes level and
            // event ahead of the file.
            Util::Ops::AssertFunctor check(Util::GetOps(), kFile, 40, kFunction, kSignature, kEvent4);
            answer = check(test.condition, "file %s code %d", "C:\\a.db", 5);
        }

        EXPECT_EQ(answer, test.condition);
        // An assertion has no level, so that field is 0 and the 4 after it is the event. The
        // failed field is the condition reversed: a condition of true is still recorded, with
        // failed false.
        RecordedDiagnostic expected{
            DiagnosticKind::Assert, 0, 4, kFile, 40, kFunction, kSignature, "file C:\\a.db code 5", !test.condition, 0};
        ASSERT_EQ(m_recorder.Records().size(), 1u);
        EXPECT_EQ(m_recorder.Records()[0], expected);
        EXPECT_EQ(LogLines(), std::vector<std::string>{test.logLine});
    }
}

// The utility library reaches the arguments through the format's slot, so
// an argument that did not arrive where the caller put it shows as a wrong
// message. Each case is its own call, for its own argument types; the two
// answers show that the condition travels beside them. Each call is
// flattened: the call operator is inlined into it, as a caller's optimiser
// may do, and a slot taken from the operator's own parameter would then lie
// in a copy with nothing behind it.
#define KARVEL_INLINED_CALLS __attribute__((flatten))

// A global, so its address is the same when the expected text is built and when the call is made.
int g_pointee = 0;

// The values reach the edges of 32 bits: 4000000000 does not fit a signed int and would print as
// -294967296 if it were read as one.
KARVEL_INLINED_CALLS bool AssertInts(Util::Ops::AssertFunctor& check, bool condition) {
    return check(condition, "%d %d %d %u", 0, -14301, 2147483647, 4000000000u);
}

// The smallest value is written as a subtraction because 2147483648 does not fit a 32-bit long
// before it is negated. All three values fit in 32 bits, so the expected text is the same for
// 32-bit and 64-bit longs.
KARVEL_INLINED_CALLS bool AssertLongs(Util::Ops::AssertFunctor& check, bool condition) {
    return check(condition, "%ld %ld %lu", -6082L, -2147483647L - 1, 4294967295UL);
}

// Covers an empty string between two others and a precision that cuts "TLGX" to "TLG".
KARVEL_INLINED_CALLS bool AssertStrings(Util::Ops::AssertFunctor& check, bool condition) {
    return check(condition, "[%s] [%s] [%.3s]", "C:\\data\\books.db", "", "TLGX");
}

KARVEL_INLINED_CALLS bool AssertPointer(Util::Ops::AssertFunctor& check, bool condition) {
    return check(condition, "at %p.", static_cast<void*>(&g_pointee));
}

// The int after two doubles shows whether the doubles took up the right amount of room: a wrong
// step would print something other than 7.
KARVEL_INLINED_CALLS bool AssertDoubles(Util::Ops::AssertFunctor& check, bool condition) {
    return check(condition, "%.3f %g %d", 3.14159, -0.5, 7);
}

// Types narrower than int travel as int. The same -7 is read back once as a short and once as an
// int, and both must print -7.
KARVEL_INLINED_CALLS bool AssertPromoted(Util::Ops::AssertFunctor& check, bool condition) {
    short code = -7;
    unsigned short version = 9022;
    return check(condition, "%hd %d %hu %c", code, code, version, 'K');
}

// With nothing behind the format, the formatter must not read past it.
KARVEL_INLINED_CALLS bool AssertNoArguments(Util::Ops::AssertFunctor& check, bool condition) {
    return check(condition, "nothing to format");
}

// Thirteen arguments are more than the common register-passing conventions hold, so the later ones
// go on the stack. The 7.0 among integers and strings checks that mixed kinds keep their order.
KARVEL_INLINED_CALLS bool AssertMany(Util::Ops::AssertFunctor& check, bool condition) {
    return check(condition, "%d %s %ld %d %s %d %.1f %d %s %d %d %lu %s", 1, "two", 3L, 4, "five", 6, 7.0, 8, "nine",
                 10, 11, 12UL, "thirteen");
}

// How %p looks depends on the C library, so the expected text is made with the same conversion
// instead of being written out.
std::string PointerText(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

// The calls differ in their argument types but share one signature, so one table can drive them.
// The message is a std::string because the pointer case is put together at run time.
struct ArgumentsCase {
    const char* name;
    bool (*call)(Util::Ops::AssertFunctor& check, bool condition);
    std::string message;
};

TEST_F(Diagnostics, AnAssertionMessageGetsEveryArgumentTypeIntact) {
    const ArgumentsCase cases[] = {
        {"ints", &AssertInts, "0 -14301 2147483647 4000000000"},
        {"longs", &AssertLongs, "-6082 -2147483648 4294967295"},
        {"strings", &AssertStrings, "[C:\\data\\books.db] [] [TLG]"},
        {"a pointer", &AssertPointer, "at " + PointerText(&g_pointee) + "."},
        {"doubles", &AssertDoubles, "3.142 -0.5 7"},
        {"a short and a char, promoted", &AssertPromoted, "-7 -7 9022 K"},
        {"no arguments", &AssertNoArguments, "nothing to format"},
        {"many arguments", &AssertMany, "1 two 3 4 five 6 7.0 8 nine 10 11 12 thirteen"},
    };
    for (const ArgumentsCase& test : cases) {
        // Both conditions are tried so that a shifted argument list cannot pass by luck: the
        // answer and the failed field must follow the condition while the text stays the same.
        for (bool condition : {true, false}) {
            SCOPED_TRACE(testing::Message() << test.name << ", condition " << condition);
            m_recorder.Clear();

            bool answer;
            {
                Util::Ops::AssertFunctor check(Util::GetOps(), kFile, 42, kFunction, kSignature, kEvent4);
                answer = test.call(check, condition);
            }

            EXPECT_EQ(answer, condition);
            ASSERT_EQ(m_recorder.Records().size(), 1u);
            EXPECT_EQ(m_recorder.Records()[0].message, test.message);
            EXPECT_EQ(m_recorder.Records()[0].failed, !condition);
        }
    }
}

TEST_F(Diagnostics, ProcessAssertMessageAnswersWhatTheStandInIsTold) {
    Util::Ops::AssertFunctor check(Util::GetOps(), kFile, 41, kFunction, kSignature, kEvent4);
    for (bool failed : {false, true}) {
        for (bool told : {false, true}) {
            SCOPED_TRACE(testing::Message() << "failed " << failed << ", told " << told);
            VemoStandIn::SetAssertAnswer(told);
            // In all four combinations the configured answer comes back and `failed` has no
            // influence on it, unlike the functor's call operator, which answers its condition.
            EXPECT_EQ(ProcessAssert(check, failed, "%s", "x"), told);
        }
    }
}

TEST_F(Diagnostics, AFailedCheckReportsItsExpressionAndAnswersWhatTheStandInIsTold) {
    for (bool told : {false, true}) {
        SCOPED_TRACE(testing::Message() << "told " << told);
        m_recorder.Clear();
        std::remove(m_logPath.c_str());
        VemoStandIn::SetVerifyAnswer(told);

        // The condition is false in both rounds, so only the configured answer can account for the
        // difference in the result.
        bool answer = Util::GetOps().Verify(false, "ret == EXIT_OKAY", kFile, 77, kFunction, kSignature);

        EXPECT_EQ(answer, told);
        // A check has neither level nor event, so both are 0, and its log line leaves them out.
        // The expression text stands in the message field.
        RecordedDiagnostic expected{DiagnosticKind::Verify, 0,    0, kFile, 77, kFunction, kSignature,
                                    "ret == EXIT_OKAY",     true, 0};
        ASSERT_EQ(m_recorder.Records().size(), 1u);
        EXPECT_EQ(m_recorder.Records()[0], expected);
        EXPECT_EQ(LogLines(), std::vector<std::string>{"VemoUtilities: check failed src\\karvel(77) "
                                                       "Karvel::RenamePreSA10TransactionLog: ret == EXIT_OKAY"});
    }
}

TEST_F(Diagnostics, AReportedStatusIsRecordedWithItsAttributesAndHandedBack) {
    Util::Status status(-6082, "Rename failed");
    status.SetAttribute("DMExtendedError", static_cast<short>(5));
    status.SetAttribute("Path", "C:\\x.db");

    Util::LocalOps local(Util::SourceContext(kFile, 10, kFunction, kSignature));
    Util::Status answer = local.ReportStatus(status, 321);

    EXPECT_EQ(answer.GetCode(), -6082);
    EXPECT_STREQ(answer.GetMessageText(), "Rename failed");
    // The status handed back keeps its attributes in the order they were set: index 0 is the
    // number 5, index 1 the path.
    ASSERT_EQ(answer.GetAttributeCount(), 2);
    EXPECT_EQ(answer.GetAttributeNumber(0), 5);
    EXPECT_STREQ(answer.GetAttributeText(1), "C:\\x.db");

    // The record holds no attributes; these are checked through the log line, which lists them in
    // braces, numbers bare and text in quotes.
    RecordedDiagnostic expected{DiagnosticKind::Status, 0,    0,    kFile, 321, kFunction, kSignature,
                                "Rename failed",        true, -6082};
    ASSERT_EQ(m_recorder.Records().size(), 1u);
    EXPECT_EQ(m_recorder.Records()[0], expected);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"VemoUtilities: status -6082 src\\karvel(321) "
                                                   "Karvel::RenamePreSA10TransactionLog: Rename failed "
                                                   "{DMExtendedError=5, Path=\"C:\\x.db\"}"});
}

TEST_F(Diagnostics, AReportedSuccessIsNotAFailure) {
    Util::LocalOps local(Util::SourceContext(kFile, 10, kFunction, kSignature));
    Util::Status answer = local.ReportStatus(Util::Status::GetSucceeded(), 12);

    // Code 0 is recorded with failed false. The log line ends in a colon and a space because the
    // message is empty, and without attributes there are no braces; the trailing space is part of
    // the expected text.
    EXPECT_EQ(answer.GetCode(), 0);
    ASSERT_EQ(m_recorder.Records().size(), 1u);
    EXPECT_FALSE(m_recorder.Records()[0].failed);
    EXPECT_EQ(m_recorder.Records()[0].statusCode, 0);
    EXPECT_EQ(LogLines(), std::vector<std::string>{
                              "VemoUtilities: status 0 src\\karvel(12) Karvel::RenamePreSA10TransactionLog: "});
}

// ---- Observers --------------------------------------------------------------

struct CallOrder {
    std::vector<std::string> calls;
};

// The context must point to a CallOrder that outlives the registration. The prefix tells which
// observer ran, and the text is copied into the list, so the entry does not depend on the
// diagnostic afterwards.
void ObserveAsFirst(const VemoStandIn::Diagnostic& diagnostic, void* context) {
    static_cast<CallOrder*>(context)->calls.push_back(std::string("first:") + diagnostic.message);
}

void ObserveAsSecond(const VemoStandIn::Diagnostic& diagnostic, void* context) {
    static_cast<CallOrder*>(context)->calls.push_back(std::string("second:") + diagnostic.message);
}

// The text goes in as the argument of "%s", so a percent sign in it is not taken for a conversion.
// The functor is local, so threads calling this share none.
void LogOnce(const char* message) {
    Util::Ops::MessageFunctor log(Util::GetOps(), kLevel4, kEvent5, kFile, 1, kFunction, kSignature);
    log("%s", message);
}

// "a" reaches all three registrations. After the first removal "b" reaches the second observer and
// the one with otherContext, and after the other two "c" reaches neither list. The first function
// is registered twice, which shows that removing it with one context leaves the other in place.
TEST_F(Diagnostics, ObserversAreCalledInTheOrderAddedUntilRemoved) {
    CallOrder order;
    CallOrder otherContext;
    VemoStandIn::AddDiagnosticObserver(ObserveAsFirst, &order);
    VemoStandIn::AddDiagnosticObserver(ObserveAsSecond, &order);
    VemoStandIn::AddDiagnosticObserver(ObserveAsFirst, &otherContext);
    LogOnce("a");

    // Removal matches the observer together with its context.
    VemoStandIn::RemoveDiagnosticObserver(ObserveAsFirst, &order);
    LogOnce("b");
    // Both contexts are locals, so the remaining registrations must go before the test returns.
    VemoStandIn::RemoveDiagnosticObserver(ObserveAsSecond, &order);
    VemoStandIn::RemoveDiagnosticObserver(ObserveAsFirst, &otherContext);
    LogOnce("c");

    EXPECT_EQ(order.calls, (std::vector<std::string>{"first:a", "second:a", "second:b"}));
    EXPECT_EQ(otherContext.calls, (std::vector<std::string>{"first:a", "first:b"}));
}

// The comparison ends the recursion: "inner" does not match, so the nested report logs nothing
// further. Without it each report would start another.
void LogFromInsideAnObserver(const VemoStandIn::Diagnostic& diagnostic, void* /*context*/) {
    if (std::string(diagnostic.message) == "outer")
        LogOnce("inner");
}

// The nested report is made while the outer one is still calling its observers, so a report
// holding a non-recursive lock at that point would hang here. Both must be recorded, the outer one
// first.
TEST_F(Diagnostics, AnObserverMayItselfLog) {
    VemoStandIn::AddDiagnosticObserver(LogFromInsideAnObserver, nullptr);
    LogOnce("outer");
    VemoStandIn::RemoveDiagnosticObserver(LogFromInsideAnObserver, nullptr);

    std::vector<RecordedDiagnostic> records = m_recorder.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "outer");
    EXPECT_EQ(records[1].message, "inner");
    EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(Diagnostics, DiagnosticsFromAWorkerThreadReachObserversAndTheLog) {
    std::thread worker([] { LogOnce("from the worker"); });
    // The join also orders the worker's writes before the reads that follow.
    worker.join();

    std::vector<RecordedDiagnostic> records = m_recorder.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "from the worker");
    EXPECT_EQ(LogLines(), std::vector<std::string>{"VemoUtilities: log level 4 event 5 src\\karvel(1) "
                                                   "Karvel::RenamePreSA10TransactionLog: from the worker"});
}

// Four threads write 50 lines each, so 200 must arrive. Comparing whole lines catches a torn write
// that the count alone might miss, such as two half lines joined into one.
TEST_F(Diagnostics, LinesFromManyThreadsDoNotInterleave) {
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 50;
    std::vector<std::thread> workers;
    for (int thread = 0; thread < kThreads; ++thread) {
        // The lambda can use kLinesEach without capturing it because it is a compile-time
        // constant.
        workers.emplace_back([] {
            for (int line = 0; line < kLinesEach; ++line)
                LogOnce("0123456789012345678901234567890123456789");
        });
    }
    for (std::thread& worker : workers)
        worker.join();

    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesEach));
    for (const std::string& line : lines) {
        ASSERT_EQ(line, "VemoUtilities: log level 4 event 5 src\\karvel(1) Karvel::RenamePreSA10TransactionLog: "
                        "0123456789012345678901234567890123456789");
    }
    EXPECT_EQ(m_recorder.Records().size(), static_cast<size_t>(kThreads * kLinesEach));
}

// An observer whose context lives on a stack, as a recorder's does: once
// removed, no thread may call it, or it would write into a frame that is
// gone.
struct StackObserver {
    // Both flags are atomic because the test thread and the reporting threads use them at the same
    // time.
    std::atomic<bool> removed{false};
    std::atomic<bool> calledAfterRemoval{false};

    static void Observe(const VemoStandIn::Diagnostic& /*diagnostic*/, void* context) {
        auto* observer = static_cast<StackObserver*>(context);
        // A call that arrives before the flag is set is allowed, as the observer may still be
        // registered then; a call that sees it set came too late.
        if (observer->removed.load())
            observer->calledAfterRemoval.store(true);
    }
};

TEST_F(Diagnostics, AnObserverRemovedIsCalledNoMoreWhileOtherThreadsReport) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int thread = 0; thread < 3; ++thread)
        workers.emplace_back([&stop] {
            // The workers report without pause so that removals are likely to fall in the middle
            // of a report.
            while (!stop.load())
                LogOnce("from a worker");
        });
    bool calledAfterRemoval = false;
    for (int round = 0; round < 100 && !calledAfterRemoval; ++round) {
        // A new observer for each round. It stays in scope through the waiting below, so a late
        // call sets a flag in a live object and can be detected.
        StackObserver observer;
        VemoStandIn::AddDiagnosticObserver(StackObserver::Observe, &observer);
        std::this_thread::yield();
        VemoStandIn::RemoveDiagnosticObserver(StackObserver::Observe, &observer);
        // Set only after the removal has returned, so a call made during the removal itself does
        // not count as late.
        observer.removed.store(true);
        // A report that took the observer before its removal would call it
        // now, in the workers' next few lines.
        for (int spin = 0; spin < 20; ++spin)
            std::this_thread::yield();
        calledAfterRemoval = observer.calledAfterRemoval.load();
    }
    // Must come before the joins, or the workers would loop on and the joins would not return. The
    // expectation waits until after them, because destroying a thread that is still joinable
    // terminates the program.
    stop.store(true);
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_FALSE(calledAfterRemoval);
}

// ---- Standard error ---------------------------------------------------------

void IgnoreDiagnostic(const VemoStandIn::Diagnostic& /*diagnostic*/, void* /*context*/) {}

// Without a log file a line goes to standard error, unless an observer takes
// the diagnostics over: it shows them itself, and a copy would double them.
TEST(DiagnosticsOnStandardError, GetALineOnlyWhileNoObserverIsRegistered) {
    ASSERT_EQ(std::getenv("VEMO_LOG_FILE"), nullptr) << "this test needs the log on standard error";
    // Set up by hand, not through the Diagnostics fixture, whose constructor names a log file and
    // so would keep the line from standard error.
    Testing::StandInDefaults defaults;
    VemoStandIn::SetLogFile(nullptr);
    // Ends in a newline because the captured stream is compared as it is, whereas LogLines strips
    // line ends.
    const std::string line = "VemoUtilities: log level 4 event 5 src\\karvel(1) "
                             "Karvel::RenamePreSA10TransactionLog: seen\n";
    struct Case {
        const char* what;
        bool observed;
        std::string errors;
    };
    const Case cases[] = {
        {"no observer", false, line},
        {"an observer", true, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Registered before the capture starts and removed once it has ended, so the observer is
        // present for the whole report.
        if (test.observed)
            VemoStandIn::AddDiagnosticObserver(IgnoreDiagnostic, nullptr);
        // Only one capture may be open at a time, so GetCapturedStderr must close this one before
        // the next case begins.
        testing::internal::CaptureStderr();
        LogOnce("seen");
        std::string errors = testing::internal::GetCapturedStderr();
        if (test.observed)
            VemoStandIn::RemoveDiagnosticObserver(IgnoreDiagnostic, nullptr);
        EXPECT_EQ(errors, test.errors);
    }
}

} // namespace
