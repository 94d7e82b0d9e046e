// karvel.cpp - Karvel.dll: unload of pre-SA10 databases and rename of their transaction logs.
// Its sections, in order, each its helpers followed by what they serve: the
// frame and diagnostics, the connection-string lookup, the unload connection
// string, the capture of the tools' errors, the unload's worker, the unload,
// and the rename.
#include "Karvel.h"

#include "AsynchronousOperation.h"
#include "DBTools.h"
#include "MachineAddress.h"
#include "Ops.h"
#include "Status.h"
#include "StringFunctions.h"
#include "TString.h"
#include "Win32.h"

#include "KarvelTexts.h"
#include "PasswordMask.h"

#include <emmintrin.h>

#include <cstring>

// Nothing in this file may need a constructor at load time: the module entry
// runs none of the library's code, so every process-wide value is a constant
// or a zero-initialised variable that is made on first use.

// ---- Frame and diagnostics --------------------------------------------------
// The module entry, and what every section below reports through the
// utility library: each diagnostic names this file, the function it was
// made in and its line.

namespace {

// The utility library's string, named with both arguments: its header need
// give the template no defaults.
using String = Util::TString<char, Util::TStringAllocator<char>>;

// Every diagnostic names this file as its source.
constexpr char kSourceFile[] = "src\\karvel";

const Util::Ops::Level kLogLevel = static_cast<Util::Ops::Level>(4);
const Util::Ops::EventType kLogEvent = static_cast<Util::Ops::EventType>(5);
const Util::Ops::EventType kAssertEvent = static_cast<Util::Ops::EventType>(4);

// The fixed half of a function's source context; the line comes from each call.
struct FunctionContext {
    const char* name;
    const char* signature;
};

// The code below compiles against the utility library's headers whichever
// way they make the choices that its interface leaves open (a pointer or a
// reference, a bool or an int answered, a long or an int passed): these two
// take either of the ways where the code must name one.

// The process's diagnostics object, whether GetOps answers a reference or a
// pointer.
template <typename Ops>
Ops& TheOps(Ops& ops) {
    return ops;
}
template <typename Ops>
Ops& TheOps(Ops* ops) {
    return *ops;
}

// The Ops that a functor's constructor takes, as a reference or a pointer.
struct OpsArgument {
    Util::Ops& ops;
    operator Util::Ops&() const { return ops; }
    operator Util::Ops*() const { return &ops; }
};

// One logged line: the functor lives for this one call only.
template <typename... Args>
void LogMessage(const FunctionContext& function, long line, const char* format, Args... args) {
    Util::Ops::MessageFunctor(OpsArgument{TheOps(Util::GetOps())}, kLogLevel, kLogEvent, kSourceFile, line,
                              function.name, function.signature)(format, args...);
}

// One assertion: answers `condition` itself, whatever the utility library does
// with the message, and whatever the functor's call answers.
template <typename... Args>
bool AssertCondition(const FunctionContext& function, long line, bool condition, const char* format, Args... args) {
    Util::Ops::AssertFunctor(OpsArgument{TheOps(Util::GetOps())}, kSourceFile, line, function.name, function.signature,
                             kAssertEvent)(condition, format, args...);
    return condition;
}

// Reports a check that failed; the answer says whether the caller may go on.
[[nodiscard]] bool VerifyFailedCheck(const FunctionContext& function, long line, const char* expression) {
    return TheOps(Util::GetOps()).Verify(false, expression, kSourceFile, line, function.name, function.signature) != 0;
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return TRUE;
}

// ---- Connection-string lookup -----------------------------------------------
// Karvel::KarvelGetConnectionStringParameterValue: the value of one
// parameter of a connection string, read as the tools read it.

namespace {

constexpr FunctionContext kLookupContext = {
    "Karvel::KarvelGetConnectionStringParameterValue",
    "class Util::TString<char,class Util::TStringAllocator<char> > __cdecl "
    "Karvel::KarvelGetConnectionStringParameterValue("
    "const class Util::TString<char,class Util::TStringAllocator<char> > &,"
    "const class Util::TString<char,class Util::TStringAllocator<char> > &)",
};

// A key counts only at the start of the text or right after one of these.
bool IsBeforeKey(char c) {
    return c == ' ' || c == ';' || c == '\'';
}

// Where the value that starts at `valueStart` ends: at the first ";", unless
// a "(" before it opens a group that may hold semicolons; with no ";" left,
// at the first "'" or the end of the text. -1 when the caller must give up.
int FindValueEnd(const String& connectionString, int valueStart) {
    int semicolon = connectionString.Find(";", valueStart, Util::CaseSensitive);
    if (semicolon >= 0) {
        int paren = connectionString.Find("(", valueStart, Util::CaseSensitive);
        if (paren < 0 || paren > semicolon)
            return semicolon;
        int parenOffset = connectionString.Find(")", paren, Util::CaseSensitive);
        if (parenOffset < 0) {
            if (!VerifyFailedCheck(kLookupContext, __LINE__, "parenOffset >= 0"))
                return -1;
            // Told to go on: a group that never closes holds no semicolon,
            // so the value ends at the first one, as if there were no "(".
            return semicolon;
        }
        int afterGroup = connectionString.Find(";", parenOffset, Util::CaseSensitive);
        if (afterGroup >= 0)
            return afterGroup;
        int quote = connectionString.Find("'", parenOffset, Util::CaseSensitive);
        if (quote >= 0)
            return quote;
    }
    int quote = connectionString.Find("'", valueStart, Util::CaseSensitive);
    return quote >= 0 ? quote : connectionString.GetLength();
}

// The lookup from `searchPosition` on; from 0 it is the whole lookup.
String LookUpFrom(const String& connectionString, const String& key, int searchPosition) {
    String value;
    // An empty key would match everywhere without moving the search on.
    if (key.GetLength() == 0)
        return value;
    const char* text = connectionString.GetData();
    for (;;) {
        int keyOffset = connectionString.Find(key.GetData(), searchPosition, Util::CaseInsensitive);
        if (keyOffset < 0)
            return value;
        searchPosition = keyOffset + key.GetLength();
        // Not the tail of a longer key, and followed by its "=".
        if ((keyOffset == 0 || IsBeforeKey(text[keyOffset - 1])) && text[searchPosition] == '=')
            break;
    }
    int valueStart = searchPosition + 1;
    int valueEnd = FindValueEnd(connectionString, valueStart);
    if (valueEnd < 0)
        return value;
    return connectionString.Mid(valueStart, valueEnd - valueStart);
}

} // namespace

String Karvel::KarvelGetConnectionStringParameterValue(const String& connectionString, const String& key) {
    return LookUpFrom(connectionString, key, 0);
}

// ---- Unload connection string -----------------------------------------------
// Karvel::BuildUnloadConnectionString: what the tools' DBUnload is told to
// connect with, from seven lookups in the caller's connection string and
// from the database path.

namespace {

// The keys of the unload connection string, each written here alone, in the
// order they are looked up.
constexpr const char* kUnloadKeys[] = {"UID", "PWD", "DBF", "CommLinks", "ServerName", "ENG", "DBN"};
// Where each key stands in kUnloadKeys; the values looked up by them are
// kept in the same order.
enum UnloadKey { kUid, kPwd, kDbf, kCommLinks, kServerName, kEng, kDbn, kUnloadKeyCount };
static_assert(sizeof kUnloadKeys / sizeof kUnloadKeys[0] == kUnloadKeyCount,
              "a key text for each position that the values and the forms use, and no other");

// The length of the longest of kUnloadKeys, or 0 when one holds anything
// but ASCII letters, which the one pass below relies on.
constexpr int LongestUnloadKey() {
    int longest = 0;
    for (const char* key : kUnloadKeys) {
        int length = 0;
        for (; key[length] != '\0'; ++length) {
            char c = key[length];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return 0;
        }
        longest = length > longest ? length : longest;
    }
    return longest;
}
constexpr int kLongestUnloadKey = LongestUnloadKey();
static_assert(kLongestUnloadKey > 0, "the unload's keys are letters only");

// Whether the lookup's search finds `key` at `offset` of `text`: asked of
// the search on a copy of as many characters as the key has, so that a
// key that is not there sends no search on through the rest of the text.
// Which letters match is the search's to say.
bool KeyStandsAt(const char* text, int offset, const char* key, int keyLength) {
    char candidate[kLongestUnloadKey + 1];
    std::memcpy(candidate, text + offset, static_cast<size_t>(keyLength));
    candidate[keyLength] = '\0';
    return Util::FindString(candidate, key, 0, Util::CaseInsensitive) == candidate;
}

// The lengths of kUnloadKeys, each once: where an "=" may stand behind a
// key.
struct KeyLengths {
    int lengths[kUnloadKeyCount];
    int count;
};

constexpr KeyLengths DistinctUnloadKeyLengths() {
    KeyLengths distinct{};
    for (const char* key : kUnloadKeys) {
        int length = 0;
        while (key[length] != '\0')
            ++length;
        bool known = false;
        for (int i = 0; i < distinct.count; ++i)
            known = known || distinct.lengths[i] == length;
        if (!known)
            distinct.lengths[distinct.count++] = length;
    }
    return distinct;
}
constexpr KeyLengths kUnloadKeyLengths = DistinctUnloadKeyLengths();

inline __m128i Load16(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The bytes that MayHoldKey compares with, made once for a whole pass.
// MayHoldKey is inline and takes them made, and the bytes before its
// positions loaded: as a call of its own that made its constants each time,
// it cost the pass about as much again as the comparisons themselves.
struct KeyMarks {
    __m128i equals = _mm_set1_epi8('=');
    __m128i lowBits = _mm_set1_epi8(0x07);
    __m128i spaceOrQuote = _mm_set1_epi8('\'');
    __m128i semicolon = _mm_set1_epi8(';');
};

// Of the sixteen positions from `at`, as the bytes of a mask, those that
// may hold a key: with an "=" a key's length behind them, and before them
// (`before`, the sixteen bytes from at - 1) a ";" or a byte that is a space
// or a "'" once its three lowest bits are set (which lets "!" to "&"
// through as well; the caller tells them apart). The bytes read run from
// at - 1 to at + 15 + kLongestUnloadKey.
inline __m128i MayHoldKey(const char* at, __m128i before, const KeyMarks& marks) {
    const __m128i separator = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(before, marks.lowBits), marks.spaceOrQuote),
                                           _mm_cmpeq_epi8(before, marks.semicolon));
    __m128i equals = _mm_cmpeq_epi8(Load16(at + kUnloadKeyLengths.lengths[0]), marks.equals);
    for (int i = 1; i < kUnloadKeyLengths.count; ++i)
        equals = _mm_or_si128(equals, _mm_cmpeq_epi8(Load16(at + kUnloadKeyLengths.lengths[i]), marks.equals));
    return _mm_and_si128(separator, equals);
}

int LowestBit(unsigned bits) {
    int bit = 0;
    while ((bits & 1u << bit) == 0)
        ++bit;
    return bit;
}

// Where the lookup of each of kUnloadKeys finds the occurrence that counts,
// -1 where none does, in one pass over the text for all seven instead of a
// search for each. The lookup skips an occurrence that does not count and
// searches on behind it, so it could miss a later one that starts inside
// it; but one that counts has a space, ";" or "'" just before it, which no
// letter of these keys matches, so it never starts inside another. The
// first occurrence that stands at the start or after one of those three,
// with an "=" right behind it, is therefore the one the lookup takes. The
// pass looks at 64 positions at a time and compares a key only where both
// of those characters stand.
void FindUnloadKeys(const String& connectionString, int offsets[kUnloadKeyCount]) {
    int keyLengths[kUnloadKeyCount];
    for (int key = 0; key < kUnloadKeyCount; ++key) {
        offsets[key] = -1;
        keyLengths[key] = static_cast<int>(std::strlen(kUnloadKeys[key]));
    }
    const char* text = connectionString.GetData();
    if (text == nullptr)
        return;
    // The text ends at its first NUL, where the search stops, and at the
    // latest at its stored length. A key that would run past a NUL does not
    // stand there, as its copy in KeyStandsAt ends at the NUL; a position
    // past the NUL is never tried.
    const int length = connectionString.GetLength();

    int left = kUnloadKeyCount;
    // At a position where a key may start: each key not yet found that has
    // its "=" behind it here and stands here.
    auto tryAt = [&](int position) {
        for (int key = 0; key < kUnloadKeyCount; ++key) {
            int end = position + keyLengths[key];
            if (offsets[key] < 0 && end < length && text[end] == '=' &&
                KeyStandsAt(text, position, kUnloadKeys[key], keyLengths[key])) {
                offsets[key] = position;
                --left;
            }
        }
    };
    // A key may start at 0 with nothing before it.
    tryAt(0);
    int position = 1;
    // Every byte that the 64 positions look at lies within the stored length.
    const KeyMarks marks;
    const __m128i zero = _mm_setzero_si128();
    for (; left > 0 && position + 64 + kLongestUnloadKey <= length; position += 64) {
        const char* at = text + position;
        // The lowest of the bytes before the 64 positions is 0 when one of
        // them is the NUL that ends the text.
        __m128i before = Load16(at - 1);
        __m128i lowest = before;
        __m128i any = MayHoldKey(at, before, marks);
        for (int quarter = 16; quarter < 64; quarter += 16) {
            before = Load16(at + quarter - 1);
            lowest = _mm_min_epu8(lowest, before);
            any = _mm_or_si128(any, MayHoldKey(at + quarter, before, marks));
        }
        if (_mm_movemask_epi8(_mm_or_si128(any, _mm_cmpeq_epi8(lowest, zero))) == 0)
            continue;
        for (int quarter = 0; quarter < 64; quarter += 16) {
            before = Load16(at + quarter - 1);
            unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(MayHoldKey(at + quarter, before, marks)));
            unsigned nulBits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(before, zero)));
            // Only the positions before the text's end.
            if (nulBits != 0)
                hits &= (1u << LowestBit(nulBits)) - 1;
            for (; hits != 0; hits &= hits - 1) {
                int hit = position + quarter + LowestBit(hits);
                if (IsBeforeKey(text[hit - 1]))
                    tryAt(hit);
            }
            if (nulBits != 0)
                return;
        }
    }
    for (; left > 0 && position < length && text[position - 1] != '\0'; ++position) {
        if (IsBeforeKey(text[position - 1]))
            tryAt(position);
    }
}

constexpr char kEngineForm[] = "UID=%s;PWD=%s;DBF=%s;ENG=%s;DBN=%s";
constexpr char kServerForm[] = "UID=%s;PWD=%s;DBF=%s;CommLinks=%s;ServerName=%s;DBN=%s";

// Whether the parentheses of `text` fail to pair up as the tools pair them:
// a ")" with no "(" open before it, or a "(" still open at the end. Pairs
// may nest.
bool HasUnpairedParenthesis(const String& text) {
    const char* characters = text.GetData();
    int open = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (characters[i] == '(')
            ++open;
        else if (characters[i] == ')' && --open < 0)
            return true;
    }
    return open != 0;
}

} // namespace

// How the making of the unload connection string came out: the string, or
// the reason that the unload is refused.
enum class Karvel::UnloadConnectionOutcome { Built, PathWithSemicolon, PathWithUnpairedParenthesis, OutOfMemory };

// The connection string the tools' DBUnload takes, from the caller's
// connection string and database path, and the password in it: the value
// of its PWD.
Karvel::UnloadConnectionOutcome Karvel::BuildUnloadConnectionString(const String& connectionString,
                                                                    const String& databasePath, String& result,
                                                                    String& password) {
    int keyOffsets[kUnloadKeyCount];
    FindUnloadKeys(connectionString, keyOffsets);
    String values[kUnloadKeyCount];
    for (int key = 0; key < kUnloadKeyCount; ++key) {
        // A key without memory would read as an absent parameter.
        String keyText(kUnloadKeys[key]);
        if (keyText.IsNull())
            return UnloadConnectionOutcome::OutOfMemory;
        // The lookup itself reads the value, from the occurrence that counts.
        if (keyOffsets[key] >= 0)
            values[key] = LookUpFrom(connectionString, keyText, keyOffsets[key]);
    }

    // The tools must be told the file's own path when it lies on another
    // machine than this one; the caller's DBF is read on the other machine.
    FileSystem::FilePath path(databasePath.GetData());
    String thisMachine = Util::GetMachineIPAddress();
    String pathMachine = path.GetMachineIPAddress();
    // A lost address would read as "" and could decide for the wrong machine.
    if (thisMachine.IsNull() || pathMachine.IsNull())
        return UnloadConnectionOutcome::OutOfMemory;
    if (Util::CompareStrings(pathMachine.GetData(), thisMachine.GetData(), Util::CaseInsensitive) !=
        Util::StringEqual) {
        // A ";" in the path would end the DBF value and add parameters of
        // the path's own making to what the tools read.
        if (databasePath.Find(";", 0, Util::CaseSensitive) >= 0)
            return UnloadConnectionOutcome::PathWithSemicolon;
        // A "(" left open would make the tools read every parameter after
        // DBF as part of the path; a ")" with no "(" makes the whole text
        // one they cannot read.
        if (HasUnpairedParenthesis(databasePath))
            return UnloadConnectionOutcome::PathWithUnpairedParenthesis;
        // A copy of its own: another thread may share the host's block,
        // whose count is a plain counter, so it is read and never counted.
        if (databasePath.IsNull() || !values[kDbf].Assign(databasePath.GetData()))
            return UnloadConnectionOutcome::OutOfMemory;
    }

    for (const String& value : values)
        if (value.IsNull())
            return UnloadConnectionOutcome::OutOfMemory;
    // The values are arguments of the format, never part of it: a "%" in a
    // value stays a plain character.
    bool formatted =
        values[kEng].GetLength() != 0
            ? result.Format(kEngineForm, values[kUid].GetData(), values[kPwd].GetData(), values[kDbf].GetData(),
                            values[kEng].GetData(), values[kDbn].GetData())
            : result.Format(kServerForm, values[kUid].GetData(), values[kPwd].GetData(), values[kDbf].GetData(),
                            values[kCommLinks].GetData(), values[kServerName].GetData(), values[kDbn].GetData());
    if (!formatted)
        return UnloadConnectionOutcome::OutOfMemory;
    password = values[kPwd];
    return UnloadConnectionOutcome::Built;
}

// ---- Error capture ----------------------------------------------------------
// What the tools report during an unload, kept with the password masked,
// for one unload at a time, and their message callback.

namespace {

// What the tools reported during the current unload: the latest message and
// the worker's last tools result. The tools' callback takes no context, so
// this is process-wide, and one unload at a time may use it: the one that
// holds g_unloadTurn, from before the message buffer is made until it is
// freed. Each field is read and written only by that unload, on its own
// thread or on its worker's while it waits.
constexpr size_t kUnloadMessageSize = 1024;
SRWLOCK g_unloadTurn = SRWLOCK_INIT;
char* g_dbUnloadMessage = nullptr;
short g_dbUnloadReturn = 0;
// The password that the tools got, never kept in a message; null when it
// is empty.
const char* g_unloadPassword = nullptr;
size_t g_unloadPasswordLength = 0;

// Holds the unload's turn while it lives.
class UnloadTurn {
public:
    UnloadTurn() { AcquireSRWLockExclusive(&g_unloadTurn); }
    ~UnloadTurn() { ReleaseSRWLockExclusive(&g_unloadTurn); }
    UnloadTurn(const UnloadTurn&) = delete;
    UnloadTurn& operator=(const UnloadTurn&) = delete;
};

// The unload's error state, set up empty and freed however the call leaves.
// The turn is taken first, so that a failed new of the buffer, which leaves
// as std::bad_alloc, still gives the turn back.
class UnloadCapture {
public:
    explicit UnloadCapture(const String& password) {
        g_dbUnloadMessage = new char[kUnloadMessageSize];
        g_dbUnloadMessage[0] = '\0';
        g_dbUnloadReturn = 0;
        if (password.GetLength() != 0) {
            g_unloadPassword = password.GetData();
            g_unloadPasswordLength = static_cast<size_t>(password.GetLength());
        }
    }
    ~UnloadCapture() {
        delete[] g_dbUnloadMessage;
        g_dbUnloadMessage = nullptr;
        g_dbUnloadReturn = 0;
        g_unloadPassword = nullptr;
        g_unloadPasswordLength = 0;
    }
    UnloadCapture(const UnloadCapture&) = delete;
    UnloadCapture& operator=(const UnloadCapture&) = delete;

private:
    UnloadTurn m_turn;
};

// Keeps the first characters of `message` that fit the buffer, with the
// password masked where they show it. The cut comes first: it keeps the
// same characters of the message whatever the password, and a piece of the
// password that it leaves at the end is masked as such.
void KeepMasked(const char* message) {
    const size_t room = kUnloadMessageSize - 1;
    size_t length = 0;
    while (length < room && message[length] != '\0')
        ++length;
    const bool cut = message[length] != '\0';
    KarvelPassword::Mask(message, length, cut, g_unloadPassword, g_unloadPasswordLength, g_dbUnloadMessage, room);
}

constexpr FunctionContext kErrorCallBackContext = {
    "ErrorCallBack",
    "short __stdcall ErrorCallBack(char *)",
};

// The tools' message callback during DBUnload: keeps the latest message and
// logs it. It runs on the worker's thread while the caller waits.
short WINAPI ErrorCallBack(char* message) {
    if (message == nullptr || g_dbUnloadMessage == nullptr)
        return 0;
    KeepMasked(message);
    // The kept copy is logged, so a cut message is logged cut, and the
    // password never reaches the log.
    LogMessage(kErrorCallBackContext, __LINE__, KarvelTexts::kToolsMessageLine, g_dbUnloadMessage);
    return 0;
}

} // namespace

// ---- Worker -----------------------------------------------------------------
// The command that the runner runs on its worker thread: dbtool9a.dll
// loaded from dbtool9.dll's folder, and its bracket of tools calls.

namespace {

constexpr long kWorkerSucceeded = 0;
constexpr long kWorkerModuleMissing = -11;
constexpr long kWorkerEntryPointMissing = -8;
constexpr long kWorkerToolsFailed = -14300;

// Room for the longest path Windows has. The path is built in place: an
// allocation that failed here would pass for a missing module and give the
// host the tools' failure instead of the lack of memory. It is not on the
// worker's stack, where 32 KB would need the runtime's stack probe and a
// fresh page or two on every call; only the unload that holds the turn
// uses it, so one serves.
char g_toolsPath[32768];

// dbtool9a.dll by its full path, from the folder that dbtool9.dll was loaded
// from. A bare name would also be looked for in the current directory, where
// a stray dbtool9a.dll beside a data file would run inside the host.
ScopedLibrary LoadUnloadToolsModule() {
    HMODULE tools = GetModuleHandleA(DB_TOOLS_MODULE);
    if (tools == nullptr)
        return ScopedLibrary();
    char* toolsPath = g_toolsPath;
    DWORD length = GetModuleFileNameA(tools, toolsPath, sizeof g_toolsPath);
    if (length == 0 || length >= sizeof g_toolsPath)
        return ScopedLibrary();
    // Windows names a module's file with backslashes; the slash is for the
    // Linux layer, whose loader gives a Unix path.
    size_t separator = length;
    while (separator > 0 && toolsPath[separator - 1] != '\\' && toolsPath[separator - 1] != '/')
        --separator;
    if (separator == 0 || separator + sizeof DB_UNLOAD_TOOLS_MODULE > sizeof g_toolsPath)
        return ScopedLibrary();
    std::memcpy(toolsPath + separator, DB_UNLOAD_TOOLS_MODULE, sizeof DB_UNLOAD_TOOLS_MODULE);
    return ScopedLibrary(toolsPath);
}

// Runs one DBToolsInit, DBUnload, DBToolsFini bracket in dbtool9a.dll. A
// plain value: the runner's command holds its own copy, which loads the
// module and frees it before it answers.
class DBUnloadFunctor {
public:
    DBUnloadFunctor(DBToolsInfo* toolsInfo, DBUnloadInfo* unloadInfo) : toolsInfo(toolsInfo), unloadInfo(unloadInfo) {}

    // 0 when the unload succeeded; -11, -8 or -14300 when it did not.
    long operator()() {
        ScopedLibrary toolsModule = LoadUnloadToolsModule();
        if (!toolsModule.is_valid())
            return kWorkerModuleMissing;

        DBUnloadToolsEntryPoints tools = DBUnloadToolsEntryPoints::Resolve(toolsModule);
        if (!tools.AllFound())
            return kWorkerEntryPointMissing;

        short result = tools.dbToolsInit(toolsInfo);
        if (result == EXIT_OKAY) {
            result = tools.dbUnload(unloadInfo);
            tools.dbToolsFini(toolsInfo);
        }
        g_dbUnloadReturn = result;
        return result == EXIT_OKAY ? kWorkerSucceeded : kWorkerToolsFailed;
    }

private:
    DBToolsInfo* toolsInfo;
    DBUnloadInfo* unloadInfo;
};

} // namespace

// ---- Unload -----------------------------------------------------------------
// Karvel::UnloadPreSA10Database: the library's own refusals, the tools'
// bracket on dbtool9.dll around the worker, and the status.

namespace {

constexpr FunctionContext kUnloadContext = {
    "Karvel::UnloadPreSA10Database",
    "class Util::Status __cdecl Karvel::UnloadPreSA10Database("
    "const class Util::TString<char,class Util::TStringAllocator<char> > &,"
    "class Util::TString<char,class Util::TStringAllocator<char> > &,"
    "const class Util::TString<char,class Util::TStringAllocator<char> > &,"
    "const class Util::TString<char,class Util::TStringAllocator<char> > &)",
};

constexpr long kUnloadFailedCode = -14301;
constexpr char kSupportMessage[] = "An error occurred while updating the file to this version. "
                                   "Please contact Halvane Technical Support for further assistance.";
// The reasons of the library's own refusals, made before any tools call.
constexpr char kEmptyReloadDirectoryText[] =
    "The reload directory is empty: the reload script would be written to the root of the current drive.";
constexpr char kPathWithSemicolonText[] = "The database path holds a \";\" and cannot be passed to the database tools.";
constexpr char kPathWithUnpairedParenthesisText[] =
    "The database path holds a \"(\" or \")\" without its pair and cannot be passed to the database tools.";
constexpr char kOutOfMemoryText[] = "There was not enough memory to prepare the unload.";
// The runner's own setting for the unload; its meaning is the runner's.
constexpr unsigned long kRunnerSetting = 100;
// The tools read these bits of the unload record as the kind of unload wanted.
constexpr uint8_t kUnloadFlags36 = 0x84;
constexpr uint16_t kUnloadFlags78 = 0x0004;

// The unload's bracket on dbtool9.dll, once it is open: closed however the
// call leaves, the allocation-failure exception of the worker command
// included.
class UnloadBracket {
public:
    explicit UnloadBracket(DBToolsInfo* toolsInfo) : m_toolsInfo(toolsInfo) {}
    ~UnloadBracket() { DBToolsFini(m_toolsInfo); }
    UnloadBracket(const UnloadBracket&) = delete;
    UnloadBracket& operator=(const UnloadBracket&) = delete;

private:
    DBToolsInfo* m_toolsInfo;
};

// The library's own refusal of an unload, before any tools call: logged
// with its reason, which names no value of the caller's.
Util::Status UnloadRefusal(const char* reason) {
    LogMessage(kUnloadContext, __LINE__, KarvelTexts::kUnloadRefusedLine, reason);
    Util::Status status(kUnloadFailedCode, kSupportMessage);
    status.SetAttribute(KarvelTexts::kUnloadErrorAttribute, reason);
    return status;
}

} // namespace

Util::Status Karvel::UnloadPreSA10Database(const String& reloadDirectory, String& unloadDirectory,
                                           const String& connectionString, const String& databasePath) {
    // Without a folder the script would be "\reload.sql", at the root of
    // whichever drive is current when the tools run.
    if (reloadDirectory.GetLength() == 0)
        return UnloadRefusal(kEmptyReloadDirectoryText);

    // Every text the tools get is made before their bracket opens, so that a
    // refusal never has a bracket to close.
    String unloadConnection;
    String password;
    switch (BuildUnloadConnectionString(connectionString, databasePath, unloadConnection, password)) {
    case UnloadConnectionOutcome::Built:
        break;
    case UnloadConnectionOutcome::PathWithSemicolon:
        return UnloadRefusal(kPathWithSemicolonText);
    case UnloadConnectionOutcome::PathWithUnpairedParenthesis:
        return UnloadRefusal(kPathWithUnpairedParenthesisText);
    case UnloadConnectionOutcome::OutOfMemory:
        return UnloadRefusal(kOutOfMemoryText);
    }
    // Made from the characters alone, as the DBF value is: the host's block
    // is never counted.
    String reloadScript(reloadDirectory.GetData());
    if (reloadScript.IsNull() || !reloadScript.Append(KarvelTexts::kReloadScriptName))
        return UnloadRefusal(kOutOfMemoryText);

    // From here to the return, this call has the process's one error
    // capture; another unload waits for it.
    UnloadCapture capture(password);
    DBToolsInfo toolsInfo = {};
    short ret = DBToolsInit(&toolsInfo);
    if (ret != EXIT_OKAY && !VerifyFailedCheck(kUnloadContext, __LINE__, "ret == EXIT_OKAY"))
        return Util::Status(kUnloadFailedCode, kSupportMessage);
    // Declared after the texts the tools read, so that it closes before they go.
    UnloadBracket bracket(&toolsInfo);

    DBUnloadInfo unloadInfo = {};
    unloadInfo.version = DB_TOOLS_VERSION_NUMBER;
    unloadInfo.connectionString = unloadConnection.GetData();
    unloadInfo.unloadDirectory = unloadDirectory.GetData();
    unloadInfo.reloadFileName = reloadScript.GetData();
    unloadInfo.messageRoutine = ErrorCallBack;
    unloadInfo.flags36 = kUnloadFlags36;
    unloadInfo.flags78 = kUnloadFlags78;

    Util::Status result = Util::Status::GetSucceeded();
    long workerAnswer = 0;
    {
        Util::AsynchronousOperation runner(kRunnerSetting);
        workerAnswer = runner.Execute(DBUnloadFunctor(&toolsInfo, &unloadInfo), nullptr);
    }
    if (workerAnswer < 0) {
        result = Util::Status(kUnloadFailedCode, kSupportMessage);
        LogMessage(kUnloadContext, __LINE__, KarvelTexts::kUnloadResultLine, static_cast<int>(g_dbUnloadReturn));
        // The kept message is masked already.
        LogMessage(kUnloadContext, __LINE__, KarvelTexts::kUnloadMessageLine, g_dbUnloadMessage);
        result.SetAttribute(KarvelTexts::kUnloadErrorAttribute, g_dbUnloadMessage);
    }
    return result;
}

// ---- Rename -----------------------------------------------------------------
// Karvel::RenamePreSA10TransactionLog: the new log's name, and the tools'
// DBRenameLog in a bracket of its own.

namespace {

constexpr FunctionContext kRenameContext = {
    "Karvel::RenamePreSA10TransactionLog",
    "class Util::Status __cdecl Karvel::RenamePreSA10TransactionLog(const char *)",
};

constexpr long kRenameFailedCode = -6082;
constexpr char kRenameFailedMessage[] = "The operation to rename the tlg file failed.";
// The rename answers 3 for a log that it leaves as the host wants it; only
// other non-zero answers are failures.
constexpr short kRenameAcceptedResult = 3;
// The tools read this bit of the rename record as the request to rename.
constexpr uint8_t kRenameFlags = 0x10;

// The tools' messages during a rename are of no use to the host: the status
// carries the numeric result alone.
short WINAPI SilentCallBack(char* /*message*/) {
    return 0;
}

// The new log name for `databaseFile` (KarvelTexts.h), made with the
// utility library's string. Null when an allocation failed on the way, so
// that no wrong name reaches the tools.
String MakeLogName(const char* databaseFile) {
    String logName(databaseFile);
    if (logName.IsNull() || !logName.Append(KarvelTexts::kLogNameSuffix))
        return logName;
    int lastSeparator = logName.ReverseFind(KarvelTexts::kPathSeparator, Util::CaseSensitive);
    logName = logName.Mid(lastSeparator + 1);
    return logName;
}

// The failure that the tools answered, `resultCode`: the status with that
// answer, and its log line.
void SetRenameFailure(Util::Status& status, short resultCode, const char* databaseFile) {
    status = Util::Status(kRenameFailedCode, kRenameFailedMessage);
    status.SetAttribute(KarvelTexts::kRenameErrorAttribute, resultCode);
    LogMessage(kRenameContext, __LINE__, KarvelTexts::kRenameFailureLine, static_cast<int>(resultCode), databaseFile);
}

} // namespace

Util::Status Karvel::RenamePreSA10TransactionLog(const char* databaseFile) {
    Util::LocalOps localOps(Util::SourceContext(kSourceFile, __LINE__, kRenameContext.name, kRenameContext.signature));
    Util::Status status = Util::Status::GetSucceeded();

    // Without a path there is nothing to hand the tools.
    if (databaseFile == nullptr) {
        status = Util::Status(kRenameFailedCode, kRenameFailedMessage);
        return localOps.ReportStatus(status, __LINE__);
    }

    DBToolsInfo toolsInfo = {};
    short resultCode = DBToolsInit(&toolsInfo);
    // Any answer of DBToolsInit but 0 is a failure: the bracket did not open
    // and nothing was renamed.
    if (!AssertCondition(kRenameContext, __LINE__, resultCode == EXIT_OKAY, "DBTools init error: %d",
                         static_cast<int>(resultCode))) {
        SetRenameFailure(status, resultCode, databaseFile);
        return localOps.ReportStatus(status, __LINE__);
    }

    DBLogRenameInfo renameInfo = {};
    String logName = MakeLogName(databaseFile);
    // No memory for the name: the bracket closes without a rename, and the
    // tools answered nothing to pass on.
    if (logName.IsNull()) {
        DBToolsFini(&toolsInfo);
        status = Util::Status(kRenameFailedCode, kRenameFailedMessage);
        return localOps.ReportStatus(status, __LINE__);
    }
    renameInfo.version = DB_TOOLS_VERSION_NUMBER;
    renameInfo.databaseFile = databaseFile;
    renameInfo.logName = logName.GetData();
    renameInfo.messageRoutine = SilentCallBack;
    renameInfo.flags18 = kRenameFlags;
    resultCode = DBRenameLog(&renameInfo);
    DBToolsFini(&toolsInfo);
    // The tools may read the name until DBToolsFini has returned.
    logName.Empty();

    if (resultCode != EXIT_OKAY && resultCode != kRenameAcceptedResult)
        SetRenameFailure(status, resultCode, databaseFile);
    return localOps.ReportStatus(status, __LINE__);
}
