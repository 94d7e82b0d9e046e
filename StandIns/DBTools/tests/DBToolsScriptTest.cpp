// DBToolsScriptTest.cpp - the stand-in tools answer what the script says and
// log what they were given, copied when it arrived.
#include "StandInTestSupport.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using DBToolsScript::Entry;

// Every record an entry point can be given, so that one helper can call any
// entry point.
struct Records {
    // Zeroed like the other two, so callbacks and text pointers start out null. That matters
    // because the log follows each non-null text pointer of a record it copies.
    DBToolsInfo tools{};
    DBLogRenameInfo rename{};
    DBUnloadInfo unload{};
};

// The address that CallEntry passes for the same entry, to compare with the pointer in the log.
// Four entry points share the tools record, hence the default branch.
const void* RecordFor(Entry entry, const Records& records) {
    switch (entry) {
    case Entry::RenameLog:
        return &records.rename;
    case Entry::Unload:
        return &records.unload;
    default:
        return &records.tools;
    }
}

// Has to agree with the `sizeof` the script hands to its log for each entry, and with the choice
// of record in RecordFor. A new entry point with a record of its own needs a case in all three
// helpers.
int RecordSizeFor(Entry entry) {
    switch (entry) {
    case Entry::RenameLog:
        return sizeof(DBLogRenameInfo);
    case Entry::Unload:
        return sizeof(DBUnloadInfo);
    default:
        return sizeof(DBToolsInfo);
    }
}

// Both libraries export a DBToolsInit and a DBToolsFini, so only dbtool9's are called by name;
// dbtool9a's go through the pointers in `tools`. Callers assert AllFound() first, as nothing here
// checks those pointers for null.
short CallEntry(Entry entry, UnloadTools& tools, Records& records) {
    switch (entry) {
    case Entry::Init:
        return DBToolsInit(&records.tools);
    case Entry::Fini:
        return DBToolsFini(&records.tools);
    case Entry::RenameLog:
        return DBRenameLog(&records.rename);
    case Entry::UnloadInit:
        return tools.entryPoints.dbToolsInit(&records.tools);
    case Entry::Unload:
        return tools.entryPoints.dbUnload(&records.unload);
    case Entry::UnloadFini:
        return tools.entryPoints.dbToolsFini(&records.tools);
    case Entry::None:
        break;
    }
    // Records a failure without leaving the function, so a value must still be returned.
    ADD_FAILURE() << "no entry point to call";
    return 0;
}

// The offset of the first byte where `got` differs from `want`, or -1.
int FirstDifference(const unsigned char* got, const std::vector<unsigned char>& want) {
    // Reads as many bytes of `got` as `want` holds and does not know how long `got` is. The
    // callers therefore assert the logged record size first.
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            return static_cast<int>(i);
    return -1;
}

// Copies raw bytes rather than fields, so the comparison also covers parts of a record that no
// test names. The vector owns its bytes and keeps them when the record is overwritten.
std::vector<unsigned char> BytesOf(const void* record, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(record);
    return std::vector<unsigned char>(bytes, bytes + size);
}

// Fills every byte of a record with a pattern that no zeroed or half-copied
// record shows, before the named fields are set.
void FillWithSentinel(void* record, std::size_t size) {
    // The bytes run from 0xA0 to 0xF0 and start again after 81, so none is zero and neighbours
    // differ. In a 122-byte record byte 80 is 0xF0, byte 81 is 0xA0 again and the last, byte 121,
    // is 0xC8.
    unsigned char* bytes = static_cast<unsigned char*>(record);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(0xA0 + i % 0x51);
}

// Real texts get quotes, so a null pointer and the text "(null)" look different in a failure
// message.
std::string Shown(const char* text) {
    return text == nullptr ? std::string("(null)") : "\"" + std::string(text) + "\"";
}

// The order matters: CallEveryEntry answers in it, and tests pair answer i, and sometimes logged
// call i or column i of a table, with kAllEntries[i].
constexpr Entry kAllEntries[] = {Entry::Init,       Entry::Fini,   Entry::RenameLog,
                                 Entry::UnloadInit, Entry::Unload, Entry::UnloadFini};

class ScriptedResultTest : public StandInTest {};

TEST_F(ScriptedResultTest, EachEntryPointAnswersItsOwnResultAndLogsIt) {
    // Distinct results per entry point, so an answer taken from the wrong
    // entry shows; 0xFFFF and 0x8000 keep their sign across the 16 bits.
    struct Case {
        Entry entry;
        short result;
    };
    // The two DBToolsInit functions get 1 and -1, the two DBToolsFini functions -2 and -32768, so
    // a call that reached the wrong library would show as well. 32767 and -32768 are the ends of a
    // 16-bit result.
    const Case cases[] = {
        {Entry::Init, 1},        {Entry::Fini, -2},      {Entry::RenameLog, 3},
        {Entry::UnloadInit, -1}, {Entry::Unload, 32767}, {Entry::UnloadFini, -32768},
    };
    // All results are set before the first call, so one entry's setting would be caught
    // overwriting another's.
    for (const Case& c : cases)
        DBToolsScript::SetResult(c.entry, c.result);

    UnloadTools tools;
    ASSERT_TRUE(tools.entryPoints.AllFound());
    Records records;
    for (const Case& c : cases) {
        SCOPED_TRACE(DBToolsScript::EntryName(c.entry));
        // Calls are appended, so the count before a call is the index of that call in the log,
        // whatever was logged earlier.
        int index = DBToolsScript::GetCallCount();
        EXPECT_EQ(CallEntry(c.entry, tools, records), c.result);

        ASSERT_EQ(DBToolsScript::GetCallCount(), index + 1);
        DBToolsScript::Call call = DBToolsScript::GetCall(index);
        EXPECT_EQ(call.entry, c.entry);
        EXPECT_EQ(call.result, c.result);
        // Compares addresses only: the log keeps the caller's pointer beside its copy of the
        // bytes.
        EXPECT_EQ(call.record, RecordFor(c.entry, records));
        EXPECT_EQ(call.recordSize, RecordSizeFor(c.entry));
    }
}

TEST_F(ScriptedResultTest, ResetBringsEveryResultBackToZero) {
    // Any nonzero value serves; it makes an entry that Reset skipped stand out from one that was
    // zero anyway.
    for (Entry entry : kAllEntries)
        DBToolsScript::SetResult(entry, 7);
    DBToolsScript::Reset();

    UnloadTools tools;
    ASSERT_TRUE(tools.entryPoints.AllFound());
    Records records;
    for (Entry entry : kAllEntries) {
        SCOPED_TRACE(DBToolsScript::EntryName(entry));
        // GetResult reads the script's table directly, while the call below goes through the
        // exported function. Checking both tells a table that was not cleared from an answer taken
        // elsewhere.
        EXPECT_EQ(DBToolsScript::GetResult(entry), 0);
        EXPECT_EQ(CallEntry(entry, tools, records), EXIT_OKAY);
    }
}

// What the unload's callback saw. The callback type has no context
// argument, so the sink is static; the fixture empties it.
struct SeenMessage {
    // Empty when the callback got a null pointer, which is a different thing from an empty text.
    std::optional<std::string> text;
    int callsLogged;     // the log's length when the message arrived
    bool unloadReturned; // whether DBUnload had answered by then
};
// No lock guards this vector. A test that lets another thread fill it must join that thread before
// reading.
std::vector<SeenMessage> g_seenMessages;
// Raised and lowered only by UnloadMessageTest, so `unloadReturned` says something in that
// fixture's tests alone.
bool g_unloadReturned = false;

short WINAPI RecordingCallBack(char* message) {
    std::optional<std::string> text;
    if (message != nullptr)
        text = message;
    // Reading the log from inside the callback also proves that no lock of
    // the script is held while messages are sent.
    g_seenMessages.push_back({text, DBToolsScript::GetCallCount(), g_unloadReturned});
    return 0;
}

class UnloadMessageTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        g_seenMessages.clear();
        g_unloadReturned = false;
        // A fatal failure in SetUp makes the test framework skip the test body, so no test goes on
        // to call through a null pointer.
        ASSERT_NE(tools.entryPoints.dbUnload, nullptr);
        record.version = DB_TOOLS_VERSION_NUMBER;
        record.messageRoutine = RecordingCallBack;
    }

    // Lowers the flag before the call and raises it after, so a message sent during the call is
    // recorded with false and one sent later with true.
    short Unload() {
        g_unloadReturned = false;
        short result = tools.entryPoints.dbUnload(&record);
        g_unloadReturned = true;
        return result;
    }

    UnloadTools tools;
    // Zeroed, so its text fields are null and the log has no stray address to follow.
    DBUnloadInfo record{};
};

TEST_F(UnloadMessageTest, SendsTheScriptedMessagesInOrderBeforeAnswering) {
    // A null entry must reach the callback as a null pointer and "" as an empty text; neither may
    // be dropped or turned into the other.
    const char* const script[] = {"first", nullptr, "", "last"};
    for (const char* message : script)
        DBToolsScript::AddUnloadMessage(message);
    // Set after the messages to show that scripting a result leaves queued messages in place.
    DBToolsScript::SetResult(Entry::Unload, 5);

    EXPECT_EQ(Unload(), 5);

    // Fatal, because the loop below indexes the recorded messages by the script's length.
    ASSERT_EQ(g_seenMessages.size(), std::size(script));
    for (std::size_t i = 0; i < std::size(script); ++i) {
        SCOPED_TRACE("message " + std::to_string(i) + ", scripted " + Shown(script[i]));
        const SeenMessage& seen = g_seenMessages[i];
        ASSERT_EQ(seen.text.has_value(), script[i] != nullptr)
            << "got " << Shown(seen.text ? seen.text->c_str() : nullptr);
        if (seen.text) {
            EXPECT_EQ(*seen.text, script[i]);
        }
        EXPECT_FALSE(seen.unloadReturned) << "sent after DBUnload had answered";
        // The call enters the log before its first message goes out and sending adds nothing, so
        // the length stays 1 for all four messages.
        EXPECT_EQ(seen.callsLogged, 1) << "the call is logged before its messages";
    }
}

// An unload takes a copy of the scripted messages and does not use them up: two messages and two
// calls give four texts, in script order each time.
TEST_F(UnloadMessageTest, EveryUnloadSendsTheWholeScript) {
    DBToolsScript::AddUnloadMessage("one");
    DBToolsScript::AddUnloadMessage("two");

    Unload();
    Unload();

    std::vector<std::string> texts;
    for (const SeenMessage& seen : g_seenMessages)
        texts.push_back(seen.text.value_or("(null)"));
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "one", "two"}));
}

TEST_F(UnloadMessageTest, ARecordWithoutCallbackStillGetsItsAnswer) {
    DBToolsScript::AddUnloadMessage("nobody listens");
    DBToolsScript::SetResult(Entry::Unload, -3);
    // Without a callback the messages are skipped, but the call must still be logged and answered
    // with its scripted result.
    record.messageRoutine = nullptr;

    EXPECT_EQ(Unload(), -3);
    EXPECT_TRUE(g_seenMessages.empty());
    EXPECT_EQ(DBToolsScript::CountCalls(Entry::Unload), 1);
}

// The script is set on the test's thread and read on the worker's, and the callback runs on
// whichever thread made the call.
TEST_F(UnloadMessageTest, MessagesReachACallbackOnTheWorkerThread) {
    DBToolsScript::AddUnloadMessage("from the worker");
    DBToolsScript::SetResult(Entry::Unload, 2);

    short result = 0;
    std::thread worker([&] { result = tools.entryPoints.dbUnload(&record); });
    // The join has to come before the checks: `result` and the recorded messages are written by
    // the worker without a lock.
    worker.join();

    EXPECT_EQ(result, 2);
    ASSERT_EQ(g_seenMessages.size(), 1u);
    EXPECT_EQ(g_seenMessages[0].text.value_or("(null)"), "from the worker");
}

// A rename made for the call log alone: the call-log tests read what the
// stand-in logged, and its answer tells them nothing.
void RenameForTheLog(DBLogRenameInfo* record) {
    static_cast<void>(DBRenameLog(record));
}

// A text the caller owns and overwrites after the call.
template <std::size_t Size>
void Overwrite(char (&buffer)[Size]) {
    // `Size` counts the terminating null, so the text keeps its length: "books.db.TLG" fills 13
    // bytes and becomes twelve X's and the terminator. A log that had kept the pointer would now
    // show them.
    std::memset(buffer, 'X', Size - 1);
    buffer[Size - 1] = '\0';
}

struct TextCase {
    // Byte offset of the field from the start of the record, which is how the log identifies its
    // texts.
    int offset;
    const char* text; // null: the pointer was null, or the field holds no text
};

void ExpectTexts(int index, const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset));
        const char* got = DBToolsScript::GetCallText(index, c.offset);
        // Null is compared with null first. GetCallText answers null both for a null pointer and
        // for an offset that holds no text field, so one expectation covers either. A failed
        // ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(got == nullptr, c.text == nullptr) << "got " << Shown(got);
        if (got != nullptr) {
            EXPECT_STREQ(got, c.text);
        }
    }
}

class CallLogTest : public StandInTest {};

TEST_F(CallLogTest, UnloadRecordAndTextsAreCopiesTakenAtTheCall) {
    char connection[] = "UID=dba;PWD=sql;DBF=books.db";
    // Empty but not null, so the log must hold "" for it. There is nothing in it to overwrite
    // after the call.
    char unloadDirectory[] = "";
    char reloadFile[] = "C:\\out\\reload.sql";
    DBUnloadInfo record;
    // The fill comes first and leaves garbage in the pointer fields too. Each text pointer and the
    // callback must then be set or nulled below, or the call would follow a meaningless address.
    FillWithSentinel(&record, sizeof record);
    record.version = DB_TOOLS_VERSION_NUMBER;
    record.connectionString = connection;
    record.reserved6 = nullptr;
    record.unloadDirectory = unloadDirectory;
    record.reloadFileName = reloadFile;
    record.messageRoutine = nullptr;
    record.flags36 = 0x84;
    record.flags78 = 0x0004;
    // Taken after the last field is set and before the call, so these are the bytes the entry
    // point is given.
    const std::vector<unsigned char> atCall = BytesOf(&record, sizeof record);

    UnloadTools tools;
    ASSERT_NE(tools.entryPoints.dbUnload, nullptr);
    tools.entryPoints.dbUnload(&record);
    Overwrite(connection);
    Overwrite(reloadFile);
    // Wipes the pointers as well as the flags, so anything the log read from the record after the
    // call would differ. The record stays where it is, which keeps the address comparison below
    // valid.
    std::memset(&record, 0xEE, sizeof record);

    DBToolsScript::Call call = DBToolsScript::GetCall(0);
    ASSERT_EQ(call.entry, Entry::Unload);
    EXPECT_EQ(call.record, &record);
    // The size and the offsets below pin the binary layout: pointers of four bytes, packed without
    // padding, with the first text at offset 2 and the next ones at 6, 10 and 14.
    ASSERT_EQ(call.recordSize, 122);
    EXPECT_EQ(FirstDifference(call.recordBytes, atCall), -1) << "the logged bytes differ there";
    ExpectTexts(0, {
                       {2, "UID=dba;PWD=sql;DBF=books.db"},
                       {6, nullptr},
                       {10, ""},
                       {14, "C:\\out\\reload.sql"},
                       {18, nullptr}, // the callback: no text
                   });
}

TEST_F(CallLogTest, RenameRecordAndTextsAreCopiesTakenAtTheCall) {
    char databaseFile[] = "C:\\data\\books.db";
    char logName[] = "books.db.TLG";
    DBLogRenameInfo record;
    FillWithSentinel(&record, sizeof record);
    record.version = DB_TOOLS_VERSION_NUMBER;
    record.databaseFile = databaseFile;
    record.logName = logName;
    // Has to be nulled by hand: the log treats this field as a text and would follow what the fill
    // left there.
    record.reserved10 = nullptr;
    record.messageRoutine = nullptr;
    record.flags18 = 0x10;
    const std::vector<unsigned char> atCall = BytesOf(&record, sizeof record);

    RenameForTheLog(&record);
    Overwrite(databaseFile);
    Overwrite(logName);
    std::memset(&record, 0xEE, sizeof record);

    DBToolsScript::Call call = DBToolsScript::GetCall(0);
    ASSERT_EQ(call.entry, Entry::RenameLog);
    EXPECT_EQ(call.record, &record);
    // Like the unload record's 122, a fixed size of the packed layout with four-byte pointers.
    // Fatal, since the byte comparison next relies on it.
    ASSERT_EQ(call.recordSize, 42);
    EXPECT_EQ(FirstDifference(call.recordBytes, atCall), -1) << "the logged bytes differ there";
    // Offsets 2, 6 and 10 are the text fields of this record. 14 is not among them, so it must
    // answer null.
    ExpectTexts(0, {{2, "C:\\data\\books.db"}, {6, "books.db.TLG"}, {10, nullptr}, {14, nullptr}});
}

TEST_F(CallLogTest, ToolsInfoRecordIsCopiedAtTheCall) {
    DBToolsInfo record;
    // This also leaves a garbage address in `errorRoutine`. The call below can ignore it only
    // because a scripted DBToolsInit sends no messages; under a refused script the reason would be
    // sent through it.
    FillWithSentinel(&record, sizeof record);
    const std::vector<unsigned char> atCall = BytesOf(&record, sizeof record);

    DBToolsInit(&record);
    std::memset(&record, 0xEE, sizeof record);

    DBToolsScript::Call call = DBToolsScript::GetCall(0);
    ASSERT_EQ(call.entry, Entry::Init);
    EXPECT_EQ(call.record, &record);
    ASSERT_EQ(call.recordSize, 4);
    EXPECT_EQ(FirstDifference(call.recordBytes, atCall), -1) << "the logged bytes differ there";
    // Calls with this record are logged with no text offsets at all, so no offset can find a text.
    EXPECT_EQ(DBToolsScript::GetCallText(0, 2), nullptr) << "a tools-information record holds no texts";
}

TEST_F(CallLogTest, ANullRecordIsLoggedWithoutBytes) {
    // 0 is the scripted result that nobody has changed. In engine mode a null record is answered
    // with RESULT_BAD_RECORD instead.
    EXPECT_EQ(DBRenameLog(nullptr), 0);

    DBToolsScript::Call call = DBToolsScript::GetCall(0);
    EXPECT_EQ(call.entry, Entry::RenameLog);
    EXPECT_EQ(call.record, nullptr);
    EXPECT_EQ(call.recordSize, 0);
    EXPECT_EQ(DBToolsScript::GetCallText(0, 2), nullptr);
}

TEST_F(CallLogTest, TextsStayValidWhileMoreCallsArrive) {
    // Short texts live inside the string object itself, so a log that moved
    // its entries as it grew would leave the first pointer dangling.
    DBLogRenameInfo record{};
    record.databaseFile = "a.db";
    RenameForTheLog(&record);
    // A pointer into the log's own string, not a copy. It holds until the log is emptied, so there
    // must be no Reset before the last use.
    const char* first = DBToolsScript::GetCallText(0, 2);
    ASSERT_NE(first, nullptr);

    record.databaseFile = "other.db";
    for (int i = 0; i < 1000; ++i)
        RenameForTheLog(&record);

    EXPECT_STREQ(first, "a.db");
    // The first rename and the thousand that follow.
    EXPECT_EQ(DBToolsScript::GetCallCount(), 1001);
}

TEST_F(CallLogTest, CallsFromSeveralThreadsAreAllLogged) {
    constexpr int kCallsPerThread = 500;
    // Each thread uses a record on its own stack, so the script's state is all that they share.
    auto renames = [] {
        DBLogRenameInfo record{};
        for (int i = 0; i < kCallsPerThread; ++i)
            RenameForTheLog(&record);
    };
    auto inits = [] {
        DBToolsInfo record{};
        for (int i = 0; i < kCallsPerThread; ++i)
            DBToolsInit(&record);
    };
    std::thread first(renames);
    std::thread second(inits);
    std::thread third(renames);
    first.join();
    second.join();
    third.join();

    // A lost entry would lower the total, and a mixed-up one would shift the split: two renaming
    // threads give 1000 calls, the third gives 500, together 1500.
    EXPECT_EQ(DBToolsScript::GetCallCount(), 3 * kCallsPerThread);
    EXPECT_EQ(DBToolsScript::CountCalls(Entry::RenameLog), 2 * kCallsPerThread);
    EXPECT_EQ(DBToolsScript::CountCalls(Entry::Init), kCallsPerThread);
}

TEST_F(CallLogTest, ResetEmptiesTheLogAndTheMessages) {
    DBToolsScript::AddUnloadMessage("stale");
    DBToolsInfo tools{};
    DBToolsInit(&tools);
    DBToolsScript::Reset();

    EXPECT_EQ(DBToolsScript::GetCallCount(), 0);
    // An index outside the log is answered with an empty call, whose entry is None, rather than by
    // reading past the end.
    EXPECT_EQ(DBToolsScript::GetCall(0).entry, Entry::None);
    EXPECT_EQ(DBToolsScript::CountCalls(Entry::Init), 0);

    // This fixture does not clear the recorder, so messages left by an earlier test would
    // otherwise be taken for ones sent here.
    g_seenMessages.clear();
    UnloadTools unloadTools;
    ASSERT_NE(unloadTools.entryPoints.dbUnload, nullptr);
    DBUnloadInfo record{};
    record.messageRoutine = RecordingCallBack;
    unloadTools.entryPoints.dbUnload(&record);
    EXPECT_TRUE(g_seenMessages.empty()) << "a message scripted before the reset was sent";
}

class ModeTest : public StandInTest {};

TEST_F(ModeTest, ScriptingChoosesScriptModeAndUseEngineTheEngine) {
    EXPECT_FALSE(DBToolsScript::UsesEngine()) << "after Reset";
    // Three ways into script mode. Setting a result to the 0 it already has must count too: it is
    // the act of scripting that switches, not a changed value.
    const std::function<void()> scripting[] = {
        [] { DBToolsScript::SetResult(Entry::Unload, 0); },
        [] { DBToolsScript::AddUnloadMessage("scripted"); },
        [] { DBToolsScript::Reset(); },
    };
    for (const auto& script : scripting) {
        // Done anew in each round, so that a step cannot pass on the strength of the one before
        // it.
        DBToolsScript::UseEngine();
        EXPECT_TRUE(DBToolsScript::UsesEngine());
        script();
        EXPECT_FALSE(DBToolsScript::UsesEngine());
    }
}

// The engine's own answers, logged like scripted ones, with its message
// through the record's callback.
TEST_F(ModeTest, InEngineModeTheEngineAnswersAndTheCallIsLogged) {
    DBToolsScript::UseEngine();
    UnloadTools tools;
    ASSERT_NE(tools.entryPoints.dbUnload, nullptr);
    g_seenMessages.clear();
    DBUnloadInfo unload{};
    unload.version = DB_TOOLS_VERSION_NUMBER;
    unload.messageRoutine = RecordingCallBack;
    // Its callback stays null, so what the engine has to say about this record goes nowhere. That
    // is why one message is expected below, not two.
    DBLogRenameInfo rename{};
    rename.version = DB_TOOLS_VERSION_NUMBER;
    DBToolsInfo info{};

    // The engine is given no work for the tools-information calls, so in engine mode they are
    // logged and answered with EXIT_OKAY.
    EXPECT_EQ(DBToolsInit(&info), 0);
    short unloaded = tools.entryPoints.dbUnload(&unload);
    short renamed = DBRenameLog(&rename);

    EXPECT_NE(unloaded, 0) << "an unload record without texts";
    EXPECT_NE(renamed, 0) << "a rename record without names";
    ASSERT_EQ(g_seenMessages.size(), 1u);
    EXPECT_EQ(g_seenMessages[0].text,
              "The unload record lacks its connection string, unload directory or reload file.");
    ASSERT_EQ(DBToolsScript::GetCallCount(), 3);
    // In engine mode a call is logged before the engine runs and its result filled in afterwards.
    // Index 0 is the DBToolsInit call, 1 the unload and 2 the rename.
    EXPECT_EQ(DBToolsScript::GetCall(1).result, unloaded);
    EXPECT_EQ(DBToolsScript::GetCall(2).result, renamed);
}

// Text mode may write a line break as CR LF.
std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The environment's script, read as the process reads it at its start.
// Standard error is captured meanwhile, so that the refusals stay out of the
// test's output.
class EnvironmentScriptTest : public StandInTest {
protected:
    void SetUp() override {
        // Started before anything else, so TearDown has a capture to end even when a check further
        // down fails.
        testing::internal::CaptureStderr();
        StandInTest::SetUp();
        g_seenMessages.clear();
        ASSERT_TRUE(tools.entryPoints.AllFound());
        // Tools records name their callback `errorRoutine`, the other two `messageRoutine`. With
        // all three set, a refusal is seen whichever entry point is called.
        records.tools.errorRoutine = RecordingCallBack;
        records.rename.messageRoutine = RecordingCallBack;
        records.unload.messageRoutine = RecordingCallBack;
    }
    void TearDown() override {
        StandInTest::TearDown();
        testing::internal::GetCapturedStderr();
    }

    // What reached standard error since the test began or this was last called.
    std::string TakeStandardError() {
        // Reading the text ends the capture, so a new one starts at once. The framework allows one
        // capture of standard error at a time, and TearDown expects one to be running.
        std::string text = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return WithoutCarriageReturns(text);
    }

    // Every entry point called once, each answer and the texts the callbacks
    // got with it.
    struct Answered {
        short result;
        std::vector<std::string> messages;
    };
    std::vector<Answered> CallEveryEntry() {
        std::vector<Answered> answers;
        for (Entry entry : kAllEntries) {
            // Cleared before each call, so an answer holds the messages of its own call and not
            // those of earlier ones.
            g_seenMessages.clear();
            Answered answered{CallEntry(entry, tools, records), {}};
            for (const SeenMessage& seen : g_seenMessages)
                answered.messages.push_back(seen.text.value_or("(null)"));
            answers.push_back(answered);
        }
        return answers;
    }

    UnloadTools tools;
    Records records;
};

// Repeats the wording, order and punctuation that the script builds from its name table; a new
// entry point there changes this text too.
const std::string kEntryList = "(Init, Fini, RenameLog, UnloadInit, Unload, UnloadFini).";

TEST_F(EnvironmentScriptTest, AValueThatCannotBeReadFailsEveryCallAndSaysWhy) {
    struct Case {
        const char* results;  // null: not set
        const char* messages; // null: not set
        std::string refusal;
    };
    // Fits the cases whose number is at fault, which is why they all script Unload.
    const std::string out = ", the result of Unload, is not an integer from -32768 to 65535.";
    const std::string emptySetting = "it holds an empty setting; settings are separated by single commas.";
    // Some numbers fail partway: "08" is octal and stops at the 8, and "0x" is read as 0 and stops
    // at the x. 65536 is read whole but lies outside the range. "1=2" remains because a setting is
    // cut at its first equals sign. In the last case the messages are readable, but the results
    // are read first and their refusal stands.
    const Case cases[] = {
        {"", nullptr, "DBTOOLS_RESULTS=\"\" cannot be read: it is empty."},
        {"Init=1,,Fini=2", nullptr, "DBTOOLS_RESULTS=\"Init=1,,Fini=2\" cannot be read: " + emptySetting},
        {"Unload=0,", nullptr, "DBTOOLS_RESULTS=\"Unload=0,\" cannot be read: " + emptySetting},
        {",Unload=0", nullptr, "DBTOOLS_RESULTS=\",Unload=0\" cannot be read: " + emptySetting},
        {"Unload", nullptr, "DBTOOLS_RESULTS=\"Unload\" cannot be read: \"Unload\" is not Name=number."},
        {"Unlod=0", nullptr,
         "DBTOOLS_RESULTS=\"Unlod=0\" cannot be read: \"Unlod\" is not an entry point " + kEntryList},
        {"Init=0,unload=0", nullptr,
         "DBTOOLS_RESULTS=\"Init=0,unload=0\" cannot be read: \"unload\" is not an entry point " + kEntryList},
        {" Unload=0", nullptr,
         "DBTOOLS_RESULTS=\" Unload=0\" cannot be read: \" Unload\" is not an entry point " + kEntryList},
        {"=0", nullptr, "DBTOOLS_RESULTS=\"=0\" cannot be read: \"\" is not an entry point " + kEntryList},
        {"Unload=", nullptr, "DBTOOLS_RESULTS=\"Unload=\" cannot be read: \"\"" + out},
        {"Unload=5x", nullptr, "DBTOOLS_RESULTS=\"Unload=5x\" cannot be read: \"5x\"" + out},
        {"Unload=1=2", nullptr, "DBTOOLS_RESULTS=\"Unload=1=2\" cannot be read: \"1=2\"" + out},
        {"Unload=0x", nullptr, "DBTOOLS_RESULTS=\"Unload=0x\" cannot be read: \"0x\"" + out},
        {"Unload=08", nullptr, "DBTOOLS_RESULTS=\"Unload=08\" cannot be read: \"08\"" + out},
        {"Unload= 5", nullptr, "DBTOOLS_RESULTS=\"Unload= 5\" cannot be read: \" 5\"" + out},
        {"Unload=5 ", nullptr, "DBTOOLS_RESULTS=\"Unload=5 \" cannot be read: \"5 \"" + out},
        {"Unload=-", nullptr, "DBTOOLS_RESULTS=\"Unload=-\" cannot be read: \"-\"" + out},
        {"Unload=65536", nullptr, "DBTOOLS_RESULTS=\"Unload=65536\" cannot be read: \"65536\"" + out},
        {"Unload=0x10000", nullptr, "DBTOOLS_RESULTS=\"Unload=0x10000\" cannot be read: \"0x10000\"" + out},
        {"Unload=-32769", nullptr, "DBTOOLS_RESULTS=\"Unload=-32769\" cannot be read: \"-32769\"" + out},
        // Past what a 64-bit integer holds: not cut down to one that fits.
        {"Unload=18446744073709551616", nullptr,
         "DBTOOLS_RESULTS=\"Unload=18446744073709551616\" cannot be read: \"18446744073709551616\"" + out},
        {"Unload=0,Init=1,Unload=0", nullptr,
         "DBTOOLS_RESULTS=\"Unload=0,Init=1,Unload=0\" cannot be read: Unload is given twice."},
        {nullptr, "", "DBTOOLS_UNLOAD_MESSAGES=\"\" cannot be read: it is empty."},
        // A readable half is not used either.
        {"Unload=0", "", "DBTOOLS_UNLOAD_MESSAGES=\"\" cannot be read: it is empty."},
        {"Unlod=0", "fine",
         "DBTOOLS_RESULTS=\"Unlod=0\" cannot be read: \"Unlod\" is not an entry point " + kEntryList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "DBTOOLS_RESULTS " << Shown(c.results) << ", DBTOOLS_UNLOAD_MESSAGES "
                                        << Shown(c.messages));
        // Empties the log as well, so that logged call i below belongs to answer i of this case.
        DBToolsScript::Reset();
        DBToolsScript::ScriptFromEnvironment(c.results, c.messages);

        std::vector<Answered> answers = CallEveryEntry();
        for (std::size_t i = 0; i < answers.size(); ++i) {
            SCOPED_TRACE(DBToolsScript::EntryName(kAllEntries[i]));
            EXPECT_EQ(answers[i].result, DBToolsScript::kScriptRefusedResult);
            // Exactly one message for each entry point, though scripted messages go to DBUnload
            // alone: a refusal goes through the callback of whatever record was passed.
            EXPECT_EQ(answers[i].messages, std::vector<std::string>{c.refusal});
            EXPECT_EQ(DBToolsScript::GetCall(static_cast<int>(i)).result, DBToolsScript::kScriptRefusedResult)
                << "the log holds another answer";
        }
        EXPECT_FALSE(DBToolsScript::UsesEngine()) << "a refused script left the engine to do the work";
    }
}

TEST_F(EnvironmentScriptTest, TheFirstRefusedCallWritesTheReasonToStandardErrorOnce) {
    const std::string refusal =
        "DBTOOLS_RESULTS=\"Unlod=0\" cannot be read: \"Unlod\" is not an entry point " + kEntryList;
    const std::string line = "stand-in database tools: " + refusal + " Every call fails until it is set right.\n";
    // Reading a script anew clears the note that its refusal was shown, even when the text is the
    // same, so the second round must print the line again.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        DBToolsScript::ScriptFromEnvironment("Unlod=0", nullptr);
        // Reading a script that is refused prints nothing by itself; the first call does that.
        EXPECT_EQ(TakeStandardError(), "") << "shown before any call";
        // Two passes make twelve calls that all fail, and only the first may write the line.
        CallEveryEntry();
        CallEveryEntry();
        EXPECT_EQ(TakeStandardError(), line) << "each newly read script shows its refusal once";
    }
}

TEST_F(EnvironmentScriptTest, AReadableValueScriptsEachEntryPoint) {
    struct Case {
        const char* results;
        short expected[std::size(kAllEntries)]; // Init, Fini, RenameLog, UnloadInit, Unload, UnloadFini
    };
    // Values above 32767 wrap to negative: 65535 and 0xFFFF become -1, and 0x8000, which is 32768,
    // becomes -32768. 010 is octal 8, -0x10 is -16 and 0XfF is 255. Entry points that are not
    // named stay 0.
    const Case cases[] = {
        {"RenameLog=0xFFFF", {0, 0, -1, 0, 0, 0}},
        {"Unload=7", {0, 0, 0, 0, 7, 0}},
        {"Init=65535,Fini=-32768,RenameLog=32767,UnloadInit=0x8000,Unload=010,UnloadFini=+7",
         {-1, -32768, 32767, -32768, 8, 7}},
        {"UnloadFini=-0x10,Init=0XfF,Unload=-0", {255, 0, 0, 0, 0, -16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.results);
        DBToolsScript::Reset();
        // Reset has already left engine mode, so it is switched on again to show that reading the
        // script turns it off.
        DBToolsScript::UseEngine();
        DBToolsScript::ScriptFromEnvironment(c.results, nullptr);
        EXPECT_FALSE(DBToolsScript::UsesEngine());

        std::vector<Answered> answers = CallEveryEntry();
        for (std::size_t i = 0; i < answers.size(); ++i) {
            SCOPED_TRACE(DBToolsScript::EntryName(kAllEntries[i]));
            EXPECT_EQ(DBToolsScript::GetResult(kAllEntries[i]), c.expected[i]);
            EXPECT_EQ(answers[i].result, c.expected[i]);
            // The text after the check is evaluated only when it fails, and then there is a first
            // message to show.
            EXPECT_TRUE(answers[i].messages.empty()) << "first message: " << answers[i].messages.front();
        }
    }
}

TEST_F(EnvironmentScriptTest, UnloadMessagesAreSplitAtEachBar) {
    // Four bars make five messages. Neighbouring bars and the one at the end yield empty texts,
    // which are sent like any other.
    DBToolsScript::ScriptFromEnvironment(nullptr, "cannot open|||disk full|");

    EXPECT_FALSE(DBToolsScript::UsesEngine());
    // With only the messages given, the results stay zero, so the unload still answers EXIT_OKAY.
    EXPECT_EQ(tools.entryPoints.dbUnload(&records.unload), EXIT_OKAY);
    std::vector<std::string> texts;
    for (const SeenMessage& seen : g_seenMessages)
        texts.push_back(seen.text.value_or("(null)"));
    EXPECT_EQ(texts, (std::vector<std::string>{"cannot open", "", "", "disk full", ""}));
}

TEST_F(EnvironmentScriptTest, WithNeitherVariableTheEngineWorks) {
    // With both unset there is nothing to script, and the engine is switched on even though
    // scripting or a Reset had turned it off.
    DBToolsScript::ScriptFromEnvironment(nullptr, nullptr);
    EXPECT_TRUE(DBToolsScript::UsesEngine());
    // The engine refuses a record without names and says so, where a script
    // would answer 0 in silence.
    EXPECT_NE(DBRenameLog(&records.rename), EXIT_OKAY);
    EXPECT_EQ(g_seenMessages.size(), 1u);
}

TEST_F(EnvironmentScriptTest, ARefusalOutlastsScriptingAndEndsWithResetOrAReadableScript) {
    // The three leave different modes behind: the first two script mode, the last the engine.
    const std::function<void()> endings[] = {
        [] { DBToolsScript::Reset(); },
        [] { DBToolsScript::ScriptFromEnvironment("Unload=0", nullptr); },
        [] { DBToolsScript::ScriptFromEnvironment(nullptr, nullptr); },
    };
    for (const auto& end : endings) {
        DBToolsScript::ScriptFromEnvironment("Unlod=0", nullptr);
        // None of these three steps touches the refusal, and a call looks at the refusal before it
        // looks at the mode, so the unload below still fails.
        DBToolsScript::SetResult(Entry::Unload, 0);
        DBToolsScript::AddUnloadMessage("scripted");
        DBToolsScript::UseEngine();
        EXPECT_EQ(tools.entryPoints.dbUnload(&records.unload), DBToolsScript::kScriptRefusedResult);

        end();
        g_seenMessages.clear();
        short result = tools.entryPoints.dbUnload(&records.unload);
        // Only the refusal is ruled out, not a certain result: after the third ending the engine
        // answers, and it may reject this record and send a message of its own.
        EXPECT_NE(result, DBToolsScript::kScriptRefusedResult);
        for (const SeenMessage& seen : g_seenMessages)
            EXPECT_EQ(seen.text.value_or("(null)").find("cannot be read"), std::string::npos) << seen.text.value_or("");
    }
}

class UnloadModuleTest : public StandInTest {};

TEST_F(UnloadModuleTest, ReportsItsLoadAndUnloadAndIsGoneWhenFreed) {
    // If a copy were still held from elsewhere, the load below would only add a reference, and the
    // load count would stay 0.
    ASSERT_EQ(GetModuleHandleA(DB_UNLOAD_TOOLS_MODULE), nullptr) << "loaded before the test loaded it";
    EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), 0);

    ScopedLibrary first(DB_UNLOAD_TOOLS_MODULE);
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(GetModuleHandleA(DB_UNLOAD_TOOLS_MODULE), first.get());
    EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), 1);
    EXPECT_EQ(DBToolsScript::GetUnloadModuleUnloads(), 0);

    // A second load only takes a reference.
    ScopedLibrary second(DB_UNLOAD_TOOLS_MODULE);
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), 1);

    // Gives up one of two references. The library has to stay loaded, and its unload must not be
    // reported yet.
    second.reset();
    EXPECT_EQ(DBToolsScript::GetUnloadModuleUnloads(), 0) << "unloaded while a reference was left";
    EXPECT_NE(GetModuleHandleA(DB_UNLOAD_TOOLS_MODULE), nullptr);

    first.reset();
    EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), 1);
    EXPECT_EQ(DBToolsScript::GetUnloadModuleUnloads(), 1);
    EXPECT_EQ(GetModuleHandleA(DB_UNLOAD_TOOLS_MODULE), nullptr) << "still loaded after the last FreeLibrary";
}

TEST_F(UnloadModuleTest, EveryFreshLoadIsCounted) {
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScopedLibrary module(DB_UNLOAD_TOOLS_MODULE);
        ASSERT_NE(module.get(), nullptr);
        // Released before the counts are read, so the last reference goes within the round. The
        // counts add up over the test: after round 3 both are 3.
        module.reset();
        EXPECT_EQ(DBToolsScript::GetUnloadModuleLoads(), round);
        EXPECT_EQ(DBToolsScript::GetUnloadModuleUnloads(), round);
    }
}

} // namespace
