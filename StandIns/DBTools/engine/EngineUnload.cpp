// EngineUnload.cpp - the unload: a reload script and its data files, streamed
// from a read-only connection to a database that has passed its integrity
// check.
//
// The reload script, run by the sqlite3 shell against an empty database,
// creates the tables, puts in the virtual tables' rows of the schema
// (VirtualTables.h), reads each table's rows from its data file in the
// unload directory (".read") and counts them, restores the AUTOINCREMENT
// counters and the statistics, then creates the indexes, views and triggers,
// all in one transaction that its first error stops: a failed reload keeps
// nothing. No trigger is there while rows go in, so none fires, whatever
// functions it calls.
//
// What the unload leaves is never half of anything:
// - It holds each of its folders against other unloads for its whole run.
// - Every file it writes is new, under a name of this run that ends in
//   ".partial", in a folder of this run's own beside the final names, and
//   reaches the disk before it takes its final name: the data files first,
//   the script last, by a rename over an earlier unload's script.
// - It removes only what the reload folder's record (UnloadRecord.h) proves
//   is its own: the data files of the run whose script it replaced, and
//   what this script's runs that were killed left. The record names this run
//   before it writes anything, and its files before any of them takes its
//   final name, so that whatever point a kill stops it at, the next run
//   knows what it left. What no record proves stays, whatever a script or a
//   run's folder says.
// - A failure removes what this run made, and only that, and puts back the
//   record as it was; what it cannot remove, the message names.
// - A file that no unload made is never opened for writing or removed, and
//   one that holds a name the unload needs fails it.
#include "Engine.h"
#include "EngineDatabase.h"
#include "EngineFiles.h"
#include "EnginePaths.h"
#include "IntegrityCheck.h"
#include "OutputFile.h"
#include "SqlText.h"
#include "SqliteHandles.h"
#include "ToolsConnectionString.h"
#include "UnloadRecord.h"
#include "VirtualTables.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace DBToolsEngine {
namespace {

// The first lines that mark the files of an unload. A script of an earlier
// version of these tools starts with its comment.
constexpr char kBailLine[] = ".bail on";
constexpr char kScriptComment[] = "-- Reload script of the database ";
constexpr char kDataComment[] = "-- The rows of ";
constexpr char kDataCommentEnd[] = ", written by the unload of the database tools.";
constexpr char kPartial[] = ".partial";

// After each data file, the script counts the table's rows against those
// the unload wrote: a data file cut short at the end of a row still ends in
// a statement that the shell runs, and would reload without an error. The
// check's table lives only while it counts: a temporary table would take
// the place of a table of the same name in the data files' INSERTs.
constexpr char kRowCheckStart[] = "CREATE TEMP TABLE dbtools_rows_read(whole CONSTRAINT "
                                  "\"the data file just read lacks rows that the unload wrote\" CHECK (whole));\n"
                                  "INSERT INTO temp.dbtools_rows_read SELECT count(*) = ";
constexpr char kRowCheckEnd[] = "DROP TABLE temp.dbtools_rows_read;\n";

// A run's own folder, beside the final names: the prefix, then the run's tag.
// It holds the run's partial files and, first of all, the marker, whose first
// line tells it from a user's folder and whose second names the run's reload
// script.
constexpr char kRunFolderPrefix[] = ".dbtools-run-";
constexpr char kRunMarker[] = "unload-run";
constexpr char kRunMarkerLine[] = "-- The partial files of a run of the unload of the database tools.";

// The longest statement that the sqlite3 shell reads (SQLITE_MAX_SQL_LENGTH).
constexpr long long kLongestStatement = 1000000000;
std::atomic<long long> g_statementLimit{kLongestStatement};
std::atomic<long long> g_insertRows{kInsertCaps.rows};
std::atomic<long long> g_insertBytes{kInsertCaps.bytes};

struct SchemaObject {
    std::string type;
    std::string name;
    std::string sql;
    bool stored; // false for a view or a virtual table, which have no pages of their own
};

bool IsInternal(const std::string& name) {
    return name.compare(0, 7, "sqlite_") == 0;
}

// The statistics are the one internal table that a reload can fill: the
// query planner reads them. ANALYZE makes the table.
bool IsStatistics(const std::string& name) {
    return name == "sqlite_stat1";
}

// A virtual table has no pages of its own: its module keeps its rows in
// tables of their own, its shadow tables, which have rows like any other.
bool IsVirtual(const SchemaObject& object) {
    return object.type == "table" && !object.stored;
}

bool HasRows(const SchemaObject& object) {
    return object.type == "table" && object.stored && (!IsInternal(object.name) || IsStatistics(object.name));
}

// A file whose schema holds only rows put in by hand keeps the header of an
// empty database, without a schema format or a text encoding, which a
// connection then takes from its own settings. Making a view writes both,
// as making any table or view does; it has no pages, and goes again at once.
// Made before anything else, its name is no one's.
constexpr char kSchemaFormat[] = "CREATE VIEW main.dbtools_schema_format AS SELECT 1;\n"
                                 "DROP VIEW main.dbtools_schema_format;\n";

// A virtual table's row of the schema, as it was, where the tables are
// made: SQLite takes it in without its module, and connects the table at
// its first use in the new database, by then with its shadow tables and
// their rows. Creating it would make new, empty shadow tables instead, and
// needs the module. Every connection that opens the file later reads the
// schema whole, the row among it.
std::string VirtualTableEntry(const SchemaObject& object) {
    return "PRAGMA writable_schema=ON;\n"
           "INSERT INTO sqlite_schema(type,name,tbl_name,rootpage,sql) VALUES('table'," +
           QuoteText(object.name) + "," + QuoteText(object.name) + ",0," + QuoteText(object.sql) +
           ");\n"
           "PRAGMA writable_schema=OFF;\n";
}

// A path the shell's ".read '...'" can name: single quotes take no escapes.
bool CanBeRead(const std::string& path) {
    for (char c : path)
        if (c == '\'' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

// A data file's name as the run `tag` gives it: the table's number, the
// tag, ".dat".
bool IsDataFileName(const std::string& name, const std::string& tag) {
    const std::size_t dot = name.find('.');
    return dot != 0 && dot != std::string::npos &&
           std::all_of(name.begin(), name.begin() + dot, [](char c) { return c >= '0' && c <= '9'; }) &&
           name.compare(dot, std::string::npos, "." + tag + ".dat") == 0;
}

std::string FileName(const std::string& nativePath) {
    return FromPath(ToPath(nativePath).filename());
}

// The names in a folder; none when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(ToPath(folder), error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(FromPath(entry->path().filename()));
    return names;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool EndsWith(const std::string& text, const char* suffix) {
    const std::size_t length = std::char_traits<char>::length(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

std::vector<std::string> FirstLines(const std::string& nativePath, int count) {
    std::ifstream file(ToPath(nativePath), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (static_cast<int>(lines.size()) < count && std::getline(file, line))
        lines.push_back(line);
    return lines;
}

bool IsReloadScript(const std::string& nativePath) {
    std::vector<std::string> lines = FirstLines(nativePath, 2);
    return (lines.size() == 2 && lines[0] == kBailLine && StartsWith(lines[1], kScriptComment)) ||
           (!lines.empty() && StartsWith(lines[0], kScriptComment));
}

bool IsDataFile(const std::string& nativePath) {
    std::vector<std::string> lines = FirstLines(nativePath, 1);
    return !lines.empty() && StartsWith(lines[0], kDataComment) && EndsWith(lines[0], kDataCommentEnd);
}

// The data files that a reload script reads.
std::vector<std::string> ReadFiles(const std::string& scriptPath) {
    std::ifstream file(ToPath(scriptPath), std::ios::binary);
    std::vector<std::string> paths;
    std::string line;
    while (std::getline(file, line))
        if (StartsWith(line, ".read '") && line.size() > 8 && line.back() == '\'')
            paths.push_back(line.substr(7, line.size() - 8));
    return paths;
}

class Unloader {
public:
    Unloader(const Reporter& report, sqlite3* db, std::string databaseName, std::string reloadPath,
             std::string unloadDirectory)
        : m_report(report), m_db(db), m_databaseName(std::move(databaseName)),
          m_nativeDatabase(NativePath(m_databaseName.c_str())), m_reloadPath(std::move(reloadPath)),
          m_unloadDirectory(std::move(unloadDirectory)), m_tag(NewRunTag()) {
        m_run.tag = m_tag;
    }

    Unloader(const Unloader&) = delete;
    Unloader& operator=(const Unloader&) = delete;

    // A run cut short by an exception still removes what it made.
    ~Unloader() {
        if (!m_complete)
            CleanUp();
    }

    // Runs the unload; a failure takes with it all that this run made, and
    // its message names what could not go.
    short Unload(const std::string& logName) {
        const short result = Run(logName);
        if (result == EXIT_OKAY)
            return result;
        // What a file changed under the reading gives is damage or nonsense:
        // the change is the cause.
        if (result == RESULT_DATABASE_ERROR && m_sourceBefore.identity.known && SourceChanged())
            m_failure = ChangedUnderTheUnload(m_databaseName);
        std::vector<std::string> stayed = CleanUp();
        if (!stayed.empty()) {
            m_failure.Text(" The unload could not remove what it made; remove it by hand:");
            for (const std::string& path : stayed)
                m_failure.Text(" ").Path(path);
        }
        return m_report.Fail(result, m_failure);
    }

private:
    struct CreatedFile {
        std::string path;
        FileIdentity identity;
        bool folder;
        bool final; // under its final name, where it stays once the unload completes
    };

    short Run(const std::string& logName) {
        // One read transaction: the check and every table see the same state.
        if (!Execute("BEGIN") || !Execute("PRAGMA schema_version"))
            return ReadFailure();
        m_sourceBefore = StateOf(m_nativeDatabase);
        m_walMode = JournalMode() == "wal";
        IntegrityCheck check(m_db, m_nativeDatabase, m_databaseName);
        // A verdict known at once stops the unload before it makes anything.
        if (!check.Beside())
            if (std::optional<Message> failure = check.Verdict())
                return Fail(RESULT_DATABASE_ERROR, *failure);
        std::vector<std::string> dataFiles;
        const short written = WriteOutput(logName, dataFiles);
        // Rows read from a damaged file tell nothing, nor does why they
        // could not be read: the check speaks first. Nothing takes a final
        // name before it has passed.
        if (std::optional<Message> failure = check.Verdict())
            return Fail(RESULT_DATABASE_ERROR, *failure);
        if (written != EXIT_OKAY)
            return written;
        if (SourceChanged())
            return Fail(RESULT_DATABASE_ERROR, ChangedUnderTheUnload(m_databaseName));

        // Whatever point a kill stops the run at from here on, the record
        // names every file that takes a final name.
        if (short result = PutRecord(EarlierAnd(m_run)))
            return result;
        std::string error;
        for (const std::string& dataFile : dataFiles)
            if (short result = GiveFinalName(PartialOf(dataFile), dataFile, false))
                return result;
        if (!dataFiles.empty() && !SyncFolder(m_dataDirectory, error))
            return WriteFailure(m_dataDirectory, error);
        if (short result = GiveFinalName(m_scriptPartial, m_reloadPath, true))
            return result;
        m_complete = true;
        // The script is in place: a folder that fails to reach the disk now
        // could only lose it to a power cut, and no earlier output is left to
        // fall back on.
        SyncFolder(m_reloadFolder, error);
        RemoveEarlierOutput();
        // Until the record forgets the earlier run, a run killed before finds
        // it there, and removes what is left of its data files. A record that
        // cannot be written now leaves the same to the next run.
        PutRecord({m_run});
        // This run's own folders go last: a run killed before leaves them,
        // and the next one finds the script that names its data files.
        m_created.erase(
            std::remove_if(m_created.begin(), m_created.end(), [](const CreatedFile& file) { return file.final; }),
            m_created.end());
        m_madeFolder = false;
        CleanUp();
        return EXIT_OKAY;
    }

    std::string JournalMode() {
        Statement statement = Prepare(m_db, "PRAGMA journal_mode");
        return statement && sqlite3_step(statement.get()) == SQLITE_ROW ? ColumnText(statement.get(), 0) : "";
    }

    // Whether another program cut the database short, replaced it or wrote
    // to it since the read transaction began: while it holds, no writer of
    // a database with a rollback journal may write, and in WAL mode only a
    // checkpoint writes, into pages that the unload no longer reads.
    bool SourceChanged() const {
        const SourceState now = StateOf(m_nativeDatabase);
        if (now.identity != m_sourceBefore.identity || now.size < m_sourceBefore.size)
            return true;
        return !m_walMode && (now.size != m_sourceBefore.size || now.modified != m_sourceBefore.modified);
    }

    // The script and its data files, each still under its partial name.
    short WriteOutput(const std::string& logName, std::vector<std::string>& dataFiles) {
        if (!ReadSchema())
            return ReadFailure();
        for (const SchemaObject& object : m_schema)
            if (IsVirtual(object))
                if (std::optional<std::string> refusal = WhyNotCarried(object.name, object.sql))
                    return Fail(RESULT_UNSUPPORTED, Message(*refusal).Path(m_databaseName));
        // The shell's command names the script in single quotes too.
        if (!CanBeRead(AbsolutePath(m_reloadPath)))
            return Fail(RESULT_WRITE_ERROR,
                        Message("The reload script cannot be named in the command that runs it: its path holds a "
                                "quote or a control character. Choose another folder or name: ")
                            .Path(m_reloadPath));
        m_dataDirectory = AbsolutePath(m_unloadDirectory);
        if (!CanBeRead(m_dataDirectory))
            return Fail(RESULT_WRITE_ERROR,
                        Message("The unload directory cannot be named in a reload script: its path holds a "
                                "quote or a control character. Choose another folder: ")
                            .Path(m_dataDirectory));
        if (short result = TakeFolders())
            return result;
        if (short result = MakeRunFolders())
            return result;
        // The record names this run before it writes any of its output: a
        // run killed from now on is known as this script's own.
        if (short result = PutRecord(EarlierAnd(m_run)))
            return result;

        OutputFile script(m_scriptPartial);
        if (script.Created())
            m_created.push_back({m_scriptPartial, script.Identity(), false, false});
        m_run.script = script.Identity();
        if (script.Failed())
            return WriteFailure(m_scriptPartial, script.Error());

        WriteHeader(script, logName);
        if (std::any_of(m_schema.begin(), m_schema.end(), IsVirtual))
            script.Write(kSchemaFormat);
        for (const SchemaObject& object : m_schema)
            if (IsVirtual(object))
                script.Write(VirtualTableEntry(object));
            else if (HasRows(object))
                script.Write(IsStatistics(object.name) ? std::string("ANALYZE sqlite_schema;\n") : object.sql + ";\n");
        int tableNumber = 0;
        for (const SchemaObject& object : m_schema) {
            if (!HasRows(object))
                continue;
            dataFiles.push_back(JoinPath(m_dataDirectory, std::to_string(++tableNumber) + "." + m_tag + ".dat"));
            long long rowCount = 0;
            if (short result = UnloadRows(object.name, PartialOf(dataFiles.back()), rowCount))
                return result;
            m_run.data.push_back({dataFiles.back(), MadeAt(PartialOf(dataFiles.back()))});
            script.Write(kDataComment + CommentText(QuoteIdentifier(object.name)) + "\n.read '" + dataFiles.back() +
                         "'\n" + kRowCheckStart + std::to_string(rowCount) + " FROM main." +
                         QuoteIdentifier(object.name) + ";\n" + kRowCheckEnd);
        }
        if (short result = WriteSequences(script))
            return result;
        for (const SchemaObject& object : m_schema)
            if (object.type != "table" && !IsInternal(object.name))
                script.Write(object.sql + ";\n");
        script.Write("COMMIT;\n");
        if (!script.Close())
            return WriteFailure(m_scriptPartial, script.Error());

        return EXIT_OKAY;
    }

    bool Execute(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Every failure of Run goes through here, and is sent once Run has
    // returned and closed its files: Windows removes no open file.
    short Fail(short result, Message message) {
        m_failure = std::move(message);
        return result;
    }

    short ReadFailure() { return Fail(RESULT_DATABASE_ERROR, DatabaseProblem(m_db, m_databaseName)); }

    short WriteFailure(const std::string& path, const std::string& error) {
        return Fail(RESULT_WRITE_ERROR, Message("Cannot write a file of the unload: " + error +
                                                ". Check the free space and that this user may write to the folder: ")
                                            .Path(path));
    }

    short InTheWay(const std::string& path) {
        return Fail(RESULT_WRITE_ERROR,
                    Message("A file that no unload made has a name that the unload needs. Move it away, or choose "
                            "another folder: ")
                        .Path(path));
    }

    // Removes what this run made, newest first, and puts back the record as
    // it was before; answers what stayed.
    std::vector<std::string> CleanUp() {
        std::vector<std::string> stayed;
        if (!m_complete && !RestoreRecord())
            stayed.push_back(m_recordPath);
        std::string error;
        for (auto file = m_created.rbegin(); file != m_created.rend(); ++file) {
            const bool removed = file->folder
                                     ? IdentityOf(file->path) != file->identity || RemoveEmptyFolder(file->path, error)
                                     : RemoveOwnFile(file->path, file->identity, error);
            if (!removed)
                stayed.push_back(file->path);
        }
        m_created.clear();
        // The hold on a folder may live in it, as a lock file.
        m_unloadLock.Release();
        if (m_madeFolder && !RemoveEmptyFolder(m_unloadDirectory, error))
            stayed.push_back(m_unloadDirectory);
        m_madeFolder = false;
        return stayed;
    }

    // The folders this run writes in, held against other unloads; the unload
    // directory is made if it is missing, and only once nothing that a check
    // can find stands in the way. A folder reached by two paths is held once.
    short TakeFolders() {
        std::string error;
        m_reloadFolder = ParentFolder(m_reloadPath);
        if (short result = Held(m_reloadLock.Take(m_reloadFolder, error), m_reloadLock, m_reloadFolder, error))
            return result;
        switch (KindOf(m_reloadPath)) {
        case PathKind::Missing:
            break;
        case PathKind::File:
            if (!IsReloadScript(m_reloadPath))
                return InTheWay(m_reloadPath);
            // Another name of the file may be another migration's script,
            // which names its own data files.
            if (LinkCount(m_reloadPath) != 1)
                return Fail(RESULT_WRITE_ERROR,
                            Message("The reload script has more than one name (a hard link), so it may be another "
                                    "migration's script too; the unload replaces only a script of its own. Remove "
                                    "this name, or choose another folder: ")
                                .Path(m_reloadPath));
            break;
        default:
            return InTheWay(m_reloadPath);
        }
        if (short result = ReadRecord())
            return result;

        const bool existed = KindOf(m_unloadDirectory) == PathKind::Folder;
        if (!existed && !MakeDirectory(m_unloadDirectory, error))
            return Fail(RESULT_WRITE_ERROR, Message("Cannot make the unload directory: " + error +
                                                    ". Check the path, and that this user may write there: ")
                                                .Path(m_unloadDirectory));
        m_madeFolder = !existed;
        m_sameFolder = TargetIdentityOf(m_unloadDirectory) == TargetIdentityOf(m_reloadFolder);
        if (!m_sameFolder) {
            const FolderLock::Result held = m_unloadLock.Take(m_unloadDirectory, error);
            // Not this run's folder to remove: another unload writes in it.
            if (held == FolderLock::Result::HeldByAnother)
                m_madeFolder = false;
            if (short result = Held(held, m_unloadLock, m_unloadDirectory, error))
                return result;
        }
        RemoveLeftovers();
        return EXIT_OKAY;
    }

    // What taking the lock of `folder` answered, as the unload's result.
    short Held(FolderLock::Result result, const FolderLock& lock, const std::string& folder, const std::string& error) {
        switch (result) {
        case FolderLock::Result::Held:
            return EXIT_OKAY;
        case FolderLock::Result::HeldByAnother:
            return HeldByAnother(folder);
        case FolderLock::Result::InTheWay:
            return Fail(RESULT_WRITE_ERROR,
                        Message("The unload keeps its lock in a file of this name, and something else has the "
                                "name: a folder, a link or a file this user may not write. Move it away: ")
                            .Path(lock.Path()));
        case FolderLock::Result::Failed:
            break;
        }
        return WriteFailure(folder, error);
    }

    // The record beside the script, as it is before this run: a file of its
    // name that does not start as a record is a user's, and in the way.
    short ReadRecord() {
        m_recordPath = JoinPath(m_reloadFolder, RecordName(FileName(m_reloadPath)));
        m_reloadFolderIdentity = TargetIdentityOf(m_reloadFolder);
        switch (KindOf(m_recordPath)) {
        case PathKind::Missing:
            return EXIT_OKAY;
        case PathKind::File: {
            std::ifstream file(ToPath(m_recordPath), std::ios::binary);
            std::string text(std::istreambuf_iterator<char>(file), {});
            if (file.bad() ||
                text.compare(0, std::char_traits<char>::length(kRecordLine) + 1, std::string(kRecordLine) + "\n") != 0)
                return InTheWay(m_recordPath);
            m_recordBefore = std::move(text);
            return EXIT_OKAY;
        }
        default:
            return InTheWay(m_recordPath);
        }
    }

    // The earlier run, if the record proves one, followed by `run`.
    std::vector<RecordedRun> EarlierAnd(const RecordedRun& run) const {
        std::vector<RecordedRun> runs;
        if (m_earlier)
            runs.push_back(*m_earlier);
        runs.push_back(run);
        return runs;
    }

    // Puts the record of `runs` in place of the reload folder's, in one step
    // once it has reached the disk. The first time, it keeps a copy of the
    // record it replaces, which a failure puts back.
    short PutRecord(const std::vector<RecordedRun>& runs) {
        if (!m_recordReplaced && m_recordBefore) {
            const std::string copy = JoinPath(m_reloadRun, RecordCopyName(m_tag));
            if (short result = WriteRunFile(copy, *m_recordBefore))
                return result;
            m_recordCopy = copy;
        }
        const std::string partial = JoinPath(m_reloadRun, RecordPartialName(m_tag));
        if (short result = WriteRunFile(partial, RecordText(m_reloadFolderIdentity, runs)))
            return result;
        std::string error;
        if (!RenameOver(partial, m_recordPath, error))
            return WriteFailure(m_recordPath, error);
        m_recordReplaced = true;
        m_recordIdentity = MadeAt(partial);
        return SyncFolder(m_reloadFolder, error) ? EXIT_OKAY : WriteFailure(m_reloadFolder, error);
    }

    // Puts back the record that this run replaced, or removes the one it
    // made; false when the one it made stays. A copy that cannot be put back
    // leaves this run's record, which the next run reads as a run that
    // stopped.
    bool RestoreRecord() {
        if (!m_recordReplaced)
            return true;
        m_recordReplaced = false;
        std::string error;
        if (!m_recordBefore)
            return RemoveOwnFile(m_recordPath, m_recordIdentity, error);
        RenameOver(m_recordCopy, m_recordPath, error);
        return true;
    }

    // The names in the run `tag`'s folder of the record it writes, and of
    // its copy of the record it replaced.
    std::string RecordPartialName(const std::string& tag) const {
        return FileName(m_recordPath) + "." + tag + kPartial;
    }
    std::string RecordCopyName(const std::string& tag) const {
        return FileName(m_recordPath) + ".earlier." + tag + kPartial;
    }

    // The file this run made at `path`, by the newest of its names.
    FileIdentity MadeAt(const std::string& path) const {
        for (auto file = m_created.rbegin(); file != m_created.rend(); ++file)
            if (file->path == path)
                return file->identity;
        return FileIdentity();
    }

    // The folders of this run's partial files, each with its marker first:
    // one in the reload folder and one in the unload directory.
    short MakeRunFolders() {
        m_reloadRun = RunFolder(m_reloadFolder, m_tag);
        if (short result = MakeRunFolder(m_reloadRun))
            return result;
        m_unloadRun = m_sameFolder ? m_reloadRun : RunFolder(m_dataDirectory, m_tag);
        if (!m_sameFolder)
            if (short result = MakeRunFolder(m_unloadRun))
                return result;
        m_scriptPartial = ScriptPartial(m_tag);
        return EXIT_OKAY;
    }

    short MakeRunFolder(const std::string& folder) {
        std::string error;
        if (!NewFolder(folder, error))
            return WriteFailure(folder, error);
        m_created.push_back({folder, IdentityOf(folder), true, false});
        return WriteRunFile(JoinPath(folder, kRunMarker),
                            std::string(kRunMarkerLine) + "\n" + AbsolutePath(m_reloadPath) + "\n");
    }

    // A file of this run's own, with `text` in it, made to reach the disk.
    short WriteRunFile(const std::string& path, const std::string& text) {
        OutputFile file(path);
        if (file.Created())
            m_created.push_back({path, file.Identity(), false, false});
        file.Write(text);
        return file.Close() ? EXIT_OKAY : WriteFailure(path, file.Error());
    }

    static std::string RunFolder(const std::string& folder, const std::string& tag) {
        return JoinPath(folder, kRunFolderPrefix + tag);
    }

    // Where the run `tag` of this script writes its script until it takes
    // its final name.
    std::string ScriptPartial(const std::string& tag) const {
        return JoinPath(RunFolder(m_reloadFolder, tag), FileName(m_reloadPath) + "." + tag + kPartial);
    }

    std::string PartialOf(const std::string& dataFile) const {
        return JoinPath(m_unloadRun, FileName(dataFile) + kPartial);
    }

    // What earlier runs of this script left, as far as the record proves it
    // theirs and the script in place does not read it: the data files of a
    // run whose script the script in place replaced, and all that a run
    // stopped before its script took its name made. Then the folders of
    // stopped runs that hold nothing but bookkeeping. No run holds the
    // folders now but this one. The run whose script is in place is the
    // earlier run, whose data files go once this run's script replaces it.
    void RemoveLeftovers() {
        std::vector<RecordedRun> runs;
        if (m_recordBefore)
            runs = ParseRecord(*m_recordBefore, m_reloadFolderIdentity).value_or(std::vector<RecordedRun>());
        const bool scriptThere = KindOf(m_reloadPath) == PathKind::File;
        const std::vector<std::string> reads = scriptThere ? ReadFiles(m_reloadPath) : std::vector<std::string>();
        const FileIdentity script = scriptThere ? IdentityOf(m_reloadPath) : FileIdentity();
        std::vector<FileIdentity> read;
        for (const std::string& path : reads)
            read.push_back(TargetIdentityOf(path));
        // The script in place is that run's only when it is the file the
        // run wrote, and reads what the run wrote: a copy, a link or a file
        // written over it is another's.
        const auto inPlace = std::find_if(runs.begin(), runs.end(), [&](const RecordedRun& run) {
            std::vector<std::string> paths;
            for (const RecordedFile& file : run.data)
                paths.push_back(file.path);
            return run.script == script && paths == reads;
        });
        for (auto run = runs.begin(); run != runs.end(); ++run) {
            if (run == inPlace)
                continue;
            if (!MayHaveTakenItsName(*run))
                RemoveStoppedRun(*run, read);
            else if (inPlace != runs.end() && run < inPlace)
                if (int removed = RemoveRecordedData(*run, read))
                    m_report.Tell(Message("Removed the data files of a reload script that an unload replaced before "
                                          "it was stopped: " +
                                          Files(removed) + " in ")
                                      .Path(m_dataDirectory));
        }
        if (inPlace != runs.end())
            m_earlier = *inPlace;
        RemoveStoppedRunFolders(m_reloadFolder);
        if (!m_sameFolder)
            RemoveStoppedRunFolders(m_dataDirectory);
    }

    // Whether the run's script may have taken its final name: it had
    // written one, and its partial file is no longer where it was made. A
    // script that took its name may be anywhere now, and read its data files.
    bool MayHaveTakenItsName(const RecordedRun& run) const {
        return run.script.known && IdentityOf(ScriptPartial(run.tag)) != run.script;
    }

    // All that a run stopped before its script took its name made: its data
    // files, its partial files, and its folders unless they hold more.
    void RemoveStoppedRun(const RecordedRun& run, const std::vector<FileIdentity>& read) {
        const std::string reloadRun = AbsolutePath(RunFolder(m_reloadFolder, run.tag));
        int removed = RemoveRecordedData(run, read) + RemovePartials(reloadRun, run.tag);
        bool folders = RemoveRunFolder(reloadRun, run.tag);
        if (!m_sameFolder) {
            const std::string unloadRun = RunFolder(m_dataDirectory, run.tag);
            removed += RemovePartials(unloadRun, run.tag);
            folders = RemoveRunFolder(unloadRun, run.tag) && folders;
        }
        if (removed > 0 || folders)
            m_report.Tell(Message("Removed what an unload that was stopped had left: " + Files(removed) +
                                  (folders ? " and the folders of its partial files: " : ": "))
                              .Path(reloadRun));
    }

    static std::string Files(int count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

    // The partial files of the run `tag` in its folder; answers how many went.
    static int RemovePartials(const std::string& runFolder, const std::string& tag) {
        int removed = 0;
        std::string error;
        for (const std::string& name : NamesIn(runFolder)) {
            const std::string path = JoinPath(runFolder, name);
            if (EndsWith(name, kPartial) && name.find("." + tag + ".") != std::string::npos && IsOwnFile(path) &&
                RemoveOwnFile(path, IdentityOf(path), error))
                ++removed;
        }
        return removed;
    }

    // The data files of `run` that the record names, while they are the
    // files it wrote and none that `kept` holds: only those in this run's
    // unload directory, named as an unload names them and with no other
    // name. Answers how many went.
    int RemoveRecordedData(const RecordedRun& run, const std::vector<FileIdentity>& kept) {
        const FileIdentity folder = TargetIdentityOf(m_dataDirectory);
        int removed = 0;
        std::string error;
        for (const RecordedFile& file : run.data) {
            const FileIdentity identity = IdentityOf(file.path);
            if (identity != file.identity || std::find(kept.begin(), kept.end(), identity) != kept.end() ||
                !IsDataFileName(FileName(file.path), run.tag) || TargetIdentityOf(ParentFolder(file.path)) != folder ||
                !IsOwnFile(file.path) || !IsDataFile(file.path))
                continue;
            if (RemoveOwnFile(file.path, identity, error))
                ++removed;
        }
        return removed;
    }

    // The folders of stopped runs in `folder` that hold nothing of theirs
    // but bookkeeping, which costs no one anything, whoever's they were.
    void RemoveStoppedRunFolders(const std::string& folder) {
        const std::size_t prefix = std::char_traits<char>::length(kRunFolderPrefix);
        const std::string absolute = AbsolutePath(folder);
        for (const std::string& name : NamesIn(folder)) {
            const std::string tag = name.substr(std::min(prefix, name.size()));
            const std::string runFolder = JoinPath(absolute, name);
            if (StartsWith(name, kRunFolderPrefix) && IsRunTag(tag) && tag != m_tag &&
                KindOf(runFolder) == PathKind::Folder && RemoveRunFolder(runFolder, tag))
                m_report.Tell(
                    Message("Removed the folder of an unload that was stopped, which held none of its output: ")
                        .Path(runFolder));
        }
    }

    // Removes the run's folder if all it holds is its marker and the
    // partial files of this script's record, which a run stopped before it
    // wrote them may have left empty.
    bool RemoveRunFolder(const std::string& runFolder, const std::string& tag) {
        const std::vector<std::string> inside = NamesIn(runFolder);
        for (const std::string& name : inside) {
            const std::string path = JoinPath(runFolder, name);
            const char* line = name == kRunMarker                                              ? kRunMarkerLine
                               : name == RecordPartialName(tag) || name == RecordCopyName(tag) ? kRecordLine
                                                                                               : nullptr;
            const std::vector<std::string> first = FirstLines(path, 1);
            if (line == nullptr || !IsOwnFile(path) || (!first.empty() && first[0] != line))
                return false;
        }
        std::string error;
        for (const std::string& name : inside) {
            const std::string path = JoinPath(runFolder, name);
            if (!RemoveOwnFile(path, IdentityOf(path), error))
                return false;
        }
        return RemoveEmptyFolder(runFolder, error);
    }

    // A plain file with no other name.
    static bool IsOwnFile(const std::string& path) { return KindOf(path) == PathKind::File && LinkCount(path) == 1; }

    short HeldByAnother(const std::string& folder) {
        return Fail(RESULT_WRITE_ERROR, Message("Another unload is writing in this folder. Wait until it ends, or "
                                                "choose another folder: ")
                                            .Path(folder));
    }

    // A data file's name is this run's alone; the script's replaces an
    // earlier unload's.
    short GiveFinalName(const std::string& partial, const std::string& final, bool replace) {
        std::string error;
        if (!replace && KindOf(final) != PathKind::Missing)
            return InTheWay(final);
        if (!(replace ? RenameOver(partial, final, error) : RenameNew(partial, final, error)))
            return WriteFailure(final, error);
        for (CreatedFile& file : m_created)
            if (file.path == partial) {
                file.path = final;
                file.final = true;
            }
        return EXIT_OKAY;
    }

    // The data files of the run whose script this run's replaced, but for
    // this run's own.
    void RemoveEarlierOutput() {
        if (!m_earlier)
            return;
        std::vector<FileIdentity> ours;
        for (const RecordedFile& file : m_run.data)
            ours.push_back(file.identity);
        RemoveRecordedData(*m_earlier, ours);
    }

    bool ReadSchema() {
        Statement statement = Prepare(m_db, "SELECT type, name, sql, rootpage != 0 FROM sqlite_schema "
                                            "WHERE sql IS NOT NULL ORDER BY rowid");
        if (!statement)
            return false;
        int step;
        while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
            m_schema.push_back({ColumnText(statement.get(), 0), ColumnText(statement.get(), 1),
                                ColumnText(statement.get(), 2), sqlite3_column_int(statement.get(), 3) != 0});
        return step == SQLITE_DONE;
    }

    sqlite3_int64 Pragma(const char* name) {
        Statement statement = Prepare(m_db, std::string("PRAGMA ") + name);
        return statement && sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : 0;
    }

    void WriteHeader(OutputFile& script, const std::string& logName) {
        script.Write(std::string(kBailLine) + "\n" + kScriptComment + "\"" + CommentText(m_databaseName) +
                     "\", written by the unload of the database tools.\n"
                     "-- Run it against an empty database: sqlite3 NEW.db \".read 'reload.sql'\"\n"
                     "-- Its first error stops it, and then nothing of it is kept.\n");
        if (!logName.empty())
            script.Write("-- Transaction log: " + CommentText(logName) + "\n");
        script.Write("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n");
        for (const char* pragma : {"user_version", "application_id"})
            if (sqlite3_int64 value = Pragma(pragma))
                script.Write(std::string("PRAGMA ") + pragma + "=" + std::to_string(value) + ";\n");
    }

    // The columns that the rows are read from, and the list an INSERT names
    // when the table needs one: generated and hidden columns take no value,
    // and a rowid table whose rowid is no column of its own names the rowid
    // first, so that the rows keep theirs: anything may refer to it. Other
    // INSERTs name no columns, which makes the reload faster.
    bool InsertColumns(const std::string& table, std::string& select, std::string& list) {
        Statement columns = Prepare(m_db, "SELECT name, hidden = 0, pk, upper(type) = 'INTEGER' "
                                          "FROM pragma_table_xinfo(?1) ORDER BY cid");
        Statement pkIndex = Prepare(m_db, "SELECT 1 FROM pragma_index_list(?1) WHERE origin = 'pk'");
        if (!columns || !pkIndex)
            return false;
        sqlite3_bind_text(columns.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(pkIndex.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::string> all;
        bool hidden = false;
        int keyColumns = 0;
        bool integerKey = false;
        int step;
        while ((step = sqlite3_step(columns.get())) == SQLITE_ROW) {
            all.push_back(ColumnText(columns.get(), 0));
            if (sqlite3_column_int(columns.get(), 1) != 0)
                select += (select.empty() ? "" : ",") + QuoteIdentifier(all.back());
            else
                hidden = true;
            if (sqlite3_column_int(columns.get(), 2) > 0) {
                ++keyColumns;
                integerKey = sqlite3_column_int(columns.get(), 3) != 0;
            }
        }
        if (step != SQLITE_DONE)
            return false;
        // An INTEGER PRIMARY KEY is the rowid, unless an index holds it, as
        // for "INTEGER PRIMARY KEY DESC" and WITHOUT ROWID tables.
        step = sqlite3_step(pkIndex.get());
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            return false;
        const std::string rowid = keyColumns == 1 && integerKey && step == SQLITE_DONE ? "" : RowidName(table, all);
        if (!rowid.empty())
            select = rowid + (select.empty() ? "" : ",") + select;
        if (hidden || !rowid.empty())
            list = "(" + select + ")";
        return true;
    }

    // The name by which a rowid table's rowid can be read: the first of its
    // names that no column of the table takes. "" for a table without
    // rowid, or one whose columns take every name.
    std::string RowidName(const std::string& table, const std::vector<std::string>& columns) {
        for (const char* rowid : {"rowid", "_rowid_", "oid"}) {
            bool taken = false;
            for (const std::string& column : columns)
                taken = taken || sqlite3_stricmp(column.c_str(), rowid) == 0;
            if (taken)
                continue;
            // Only a rowid table has the column, and only when no column of
            // its own has the name.
            if (sqlite3_table_column_metadata(m_db, nullptr, table.c_str(), rowid, nullptr, nullptr, nullptr, nullptr,
                                              nullptr) == SQLITE_OK)
                return rowid;
            return "";
        }
        return "";
    }

    // Many rows to an INSERT, as many as the caps let in: the shell's reload
    // compiles one statement for each, and the compilation costs more than
    // the rows' inserts. The text is gathered a few dozen rows at a time:
    // memory stays that of the largest rows, whatever the table's size, and
    // a long value goes to the file in pieces as it is written. `rowNumber`
    // ends as the number of rows written.
    short UnloadRows(const std::string& table, const std::string& dataFile, long long& rowNumber) {
        std::string select;
        std::string list;
        if (!InsertColumns(table, select, list))
            return ReadFailure();
        Statement rows = Prepare(m_db, "SELECT " + select + " FROM " + QuoteIdentifier(table));
        if (!rows)
            return ReadFailure();

        OutputFile data(dataFile);
        if (data.Created())
            m_created.push_back({dataFile, data.Identity(), false, false});
        if (data.Failed())
            return WriteFailure(dataFile, data.Error());
        CheckedRows text(m_db, [&data](const char* bytes, std::size_t size) { data.Write(bytes, size); });
        if (!text.Prepared())
            return ReadFailure();
        data.Write(kDataComment + CommentText(QuoteIdentifier(table)) + kDataCommentEnd + "\n");
        const std::string insert = "INSERT INTO " + QuoteIdentifier(table) + list + " VALUES";
        const int columnCount = sqlite3_column_count(rows.get());
        const auto limit = static_cast<std::uint64_t>(g_statementLimit.load());
        const long long rowCap = g_insertRows.load();
        const std::uint64_t byteCap = std::min(static_cast<std::uint64_t>(g_insertBytes.load()), limit);
        rowNumber = 0;
        long long statementRows = 0;
        std::uint64_t statementLength = 0; // with its ";"
        int step;
        while ((step = sqlite3_step(rows.get())) == SQLITE_ROW && !data.Failed()) {
            ++rowNumber;
            const std::uint64_t length = RowLength(rows.get());
            if (insert.size() + length + 1 > limit)
                return RefuseLongRow(table, rowNumber, insert.size() + length + 1, limit);
            if (statementRows > 0 && (statementRows == rowCap || statementLength + 1 + length > byteCap)) {
                text.Append(";\n");
                statementRows = 0;
            }
            if (statementRows == 0) {
                text.Append(insert);
                statementLength = insert.size() + 1;
            } else {
                text.Append(',');
                ++statementLength;
            }
            text.Append('(');
            for (int column = 0; column < columnCount; ++column) {
                if (column > 0)
                    text.Append(',');
                text.AppendValue(rows.get(), column);
            }
            text.Append(')');
            statementLength += length;
            ++statementRows;
            if (text.Full()) {
                data.Write(text.Checked());
                text.Clear();
            }
        }
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            return ReadFailure();
        if (statementRows > 0)
            text.Append(";\n");
        data.Write(text.Checked());
        if (!data.Close())
            return WriteFailure(dataFile, data.Error());
        return EXIT_OKAY;
    }

    // The length of the current row's "(...)" in an INSERT: exact but for
    // its reals, for which it is a bound.
    static std::uint64_t RowLength(sqlite3_stmt* row) {
        const int columnCount = sqlite3_column_count(row);
        std::uint64_t length = static_cast<std::uint64_t>(columnCount) + 1;
        for (int column = 0; column < columnCount; ++column)
            length += LiteralLength(row, column);
        return length;
    }

    // A row whose INSERT alone the shell would refuse as too long is refused
    // before any of it is written.
    short RefuseLongRow(const std::string& table, long long rowNumber, std::uint64_t length, std::uint64_t limit) {
        return Fail(RESULT_UNSUPPORTED,
                    Message("The table \"" + table + "\" holds in its row " + std::to_string(rowNumber) +
                            " (counted in the order the unload reads them) a value too long for a reload script: "
                            "its INSERT would take " +
                            std::to_string(length) + " bytes, more than the " + std::to_string(limit) +
                            " that SQLite reads in one statement. Unload a copy in which the value is split "
                            "across rows or left out: ")
                        .Path(m_databaseName));
    }

    // The counters of AUTOINCREMENT tables, which the INSERTs alone would set
    // only to the largest key still present.
    short WriteSequences(OutputFile& script) {
        bool present = false;
        for (const SchemaObject& object : m_schema)
            present = present || (object.type == "table" && object.name == "sqlite_sequence");
        if (!present)
            return EXIT_OKAY;
        Statement rows = Prepare(m_db, "SELECT name, seq FROM sqlite_sequence");
        Statement realCheck = Prepare(m_db, "SELECT CAST(?1 AS REAL)");
        if (!rows || !realCheck)
            return ReadFailure();
        script.Write("DELETE FROM sqlite_sequence;\n");
        int step;
        while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
            std::string line = "INSERT INTO sqlite_sequence(name,seq) VALUES(";
            AppendValue(line, rows.get(), 0, realCheck.get());
            line += ',';
            AppendValue(line, rows.get(), 1, realCheck.get());
            script.Write(line + ");\n");
        }
        return step == SQLITE_DONE ? EXIT_OKAY : ReadFailure();
    }

    const Reporter& m_report;
    sqlite3* const m_db;
    const std::string m_databaseName;   // as the caller wrote it, for messages
    const std::string m_nativeDatabase; // the file itself
    const std::string m_reloadPath;
    const std::string m_unloadDirectory;
    const std::string m_tag;
    std::string m_scriptPartial;
    std::string m_dataDirectory;
    std::string m_reloadFolder;
    std::string m_reloadRun; // this run's own folders
    std::string m_unloadRun;
    bool m_sameFolder = false; // the unload directory is the reload folder
    SourceState m_sourceBefore;
    bool m_walMode = false;
    std::vector<SchemaObject> m_schema;
    FolderLock m_reloadLock;
    FolderLock m_unloadLock;
    std::vector<CreatedFile> m_created; // removed again unless the unload completes
    bool m_madeFolder = false;
    // The reload folder's record: as it was before this run, and what this
    // run has put in its place.
    std::string m_recordPath;
    FileIdentity m_reloadFolderIdentity;
    std::optional<std::string> m_recordBefore;
    bool m_recordReplaced = false;
    std::string m_recordCopy;             // the record before, in this run's folder
    FileIdentity m_recordIdentity;        // the record this run put in place
    std::optional<RecordedRun> m_earlier; // the run whose script is in place
    RecordedRun m_run;
    Message m_failure{""};
    bool m_complete = false;
};

constexpr char kOutOfMemory[] = "The unload ran out of memory: the process could not get as much as a value or "
                                "the database needs. It removed what it had made. Close other programs, or unload "
                                "on a machine with more memory.";

std::string ReadLogName(const std::string& databaseFile) {
    std::ifstream file(ToPath(LogNameFile(databaseFile)), std::ios::binary);
    std::string name;
    std::getline(file, name);
    return name;
}

short UnloadWith(Reporter& report, const DBUnloadInfo& info) {
    if (info.version != DB_TOOLS_VERSION_NUMBER)
        return report.Fail(RESULT_BAD_RECORD, "The unload record is of version " + std::to_string(info.version) +
                                                  "; these tools read version " +
                                                  std::to_string(DB_TOOLS_VERSION_NUMBER) + ".");
    if (info.connectionString == nullptr || info.unloadDirectory == nullptr || info.reloadFileName == nullptr)
        return report.Fail(RESULT_BAD_RECORD,
                           "The unload record lacks its connection string, unload directory or reload file.");

    std::optional<ToolsConnectionString> connection = ToolsConnectionString::Parse(info.connectionString);
    if (!connection)
        return report.Fail(RESULT_NO_CONNECTION,
                           "The connection string is not well formed: its parentheses do not pair up, or a "
                           "parameter has no \"=\".");
    report.KeepWhole(connection->Value("PWD"));
    const std::string databaseName = connection->Value("DBF");
    if (databaseName.empty()) {
        const std::string server = connection->Value("ENG");
        if (!server.empty())
            return report.Fail(RESULT_NO_CONNECTION, "Database server \"" + server +
                                                         "\" not found: these tools start no server and reach "
                                                         "none, and the connection string names no database file.");
        return report.Fail(RESULT_NO_CONNECTION, "The connection string names no database file (DBF).");
    }

    Connection db;
    if (short result = OpenDatabase(report, databaseName, db))
        return result;
    Unloader unloader(report, db.get(), databaseName, NativePath(info.reloadFileName),
                      NativePath(info.unloadDirectory));
    return unloader.Unload(ReadLogName(NativePath(databaseName.c_str())));
}

} // namespace

void SetStatementLimit(long long bytes) {
    g_statementLimit = bytes < 0 ? kLongestStatement : bytes;
}

void SetInsertCaps(long long rows, long long bytes) {
    const bool given = rows > 0 && bytes > 0;
    g_insertRows = given ? rows : kInsertCaps.rows;
    g_insertBytes = given ? bytes : kInsertCaps.bytes;
}

void SetMemoryLimit(long long bytes) {
    sqlite3_hard_heap_limit64(bytes < 0 ? 0 : sqlite3_memory_used() + bytes);
}

// No exception leaves the entry point: the unloader, on its way out, has
// removed what the run made.
short Unload(const DBUnloadInfo& info) {
    Reporter report(info.messageRoutine);
    try {
        return UnloadWith(report, info);
    } catch (const std::bad_alloc&) {
        return report.Fail(RESULT_NO_MEMORY, kOutOfMemory);
    } catch (const std::length_error&) {
        return report.Fail(RESULT_NO_MEMORY, kOutOfMemory);
    } catch (const std::exception& failure) {
        return report.Fail(RESULT_WRITE_ERROR, std::string("The unload stopped: ") + failure.what() +
                                                   ". It removed what it had made; try again.");
    }
}

} // namespace DBToolsEngine
