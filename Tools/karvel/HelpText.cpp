// HelpText.cpp - the program's help, each command's, and the JSON output's.
#include "CommandLine.h"

namespace KarvelHost {

namespace {

// Keeps the help as fixed texts and picks one by topic. HelpText maps the empty topic, the two
// command names and "json" to their texts, and HintLine builds the short sentence that sends the
// operator to one of them after a mistake. The topics are the same words that a Request carries in
// helpTopic and a ParsedCommandLine in hintTopic, so a new command needs its text here and a
// branch in HelpText. There is no changing state, and the functions may be called in any order.
constexpr char kProgramHelp[] = "Usage: karvel [--json] [-v] COMMAND [ARGUMENT]...\n"
                                "  or:  karvel help [COMMAND | json]\n"
                                "  or:  karvel --version\n"
                                "\n"
                                "Runs one operation of Karvel.dll as a host application does, and reports\n"
                                "the status it returns.\n"
                                "\n"
                                "Commands:\n"
                                "  rename-log DATABASE_FILE  give the database a transaction log named after\n"
                                "                            the file, with the suffix .TLG\n"
                                "  unload OPTION...          unload the database into a reload script and its\n"
                                "                            data files (see 'karvel help unload')\n"
                                "  help [TOPIC]              this text, a command's help, or the fields of the\n"
                                "                            JSON output ('karvel help json')\n"
                                "\n"
                                "Options, before or after the command:\n"
                                "      --json      print one JSON object on standard output instead of text\n"
                                "  -v, --verbose   also show held assertions, and where each diagnostic was made\n"
                                "  -h, --help      show the help of the program, or of the command, and exit\n"
                                "      --version   show the program's version and exit\n"
                                "\n"
                                "An option takes its value as --name=value or as --name value; -- ends the\n"
                                "options, so that an operand may begin with -.\n"
                                "\n"
                                "On success standard output gets one line that says what was done. On\n"
                                "failure standard error gets the cause first, then the status code and\n"
                                "message. The diagnostics that the library reports during the call go to\n"
                                "standard error as they come; held assertions only with --verbose.\n"
                                "\n"
                                "Karvel.dll, VemoUtilities.dll and dbtool9.dll are loaded when a command\n"
                                "runs, not when the program starts: --help and --version work without them,\n"
                                "and a module that cannot be loaded is named, with where it was looked for.\n"
                                "\n"
                                "The stand-in VemoUtilities.dll writes each diagnostic to standard error\n"
                                "itself while no observer is registered. karvel registers one for the call\n"
                                "and shows each diagnostic once, in its own form; a log file named by\n"
                                "VEMO_LOG_FILE still gets the library's own lines. The maker's\n"
                                "VemoUtilities.dll tells programs no diagnostics: there the status comes\n"
                                "alone.\n"
                                "\n"
                                "Exit status: 0 success, 1 the library returned a failure status, 2 a usage\n"
                                "error or a module that cannot be loaded, 3 the output could not be written,\n"
                                "130 interrupted by Ctrl-C.\n";

// The two option lines for --json and --verbose also stand in the program's help and, wrapped
// differently, in the unload help; a change of wording belongs in all three. The naming rule tells
// the operator what to expect: for C:\data\ledger.db the name after the last backslash is
// ledger.db, and the new log is named after that, with .TLG as its suffix. Because only a
// backslash is mentioned as the separator, a path written with forward slashes is not covered by
// this description.
constexpr char kRenameLogHelp[] = "Usage: karvel rename-log [--json] [-v] DATABASE_FILE\n"
                                  "\n"
                                  "Has the database tools (dbtool9.dll) give the database in DATABASE_FILE a\n"
                                  "transaction log named after the file: its name after the last backslash,\n"
                                  "with the suffix .TLG. On success standard output gets one line with the\n"
                                  "new log's name.\n"
                                  "\n"
                                  "      --json      print one JSON object instead of text ('karvel help json')\n"
                                  "  -v, --verbose   also show held assertions, and where each diagnostic was made\n"
                                  "  -h, --help      show this help and exit\n";

// Several statements here mirror Connection.cpp and have to change with it: "-" for standard
// input, the limit of one line, and the order in which the sources are asked, with the environment
// last. The variable's name is written out rather than taken from kConnectionVariable, so renaming
// it there leaves this text behind. The bar in the usage line shows that --connection-file and
// --connection exclude each other, as Request expects. Backslashes are doubled because this is an
// ordinary literal: C:\\data\\ledger.db is printed with single ones.
constexpr char kUnloadHelp[] = "Usage: karvel unload --reload-dir DIR --unload-dir DIR --database PATH\n"
                               "         [--connection-file FILE | --connection TEXT] [--json] [-v]\n"
                               "\n"
                               "Unloads the database through the database tools (dbtool9a.dll) into the\n"
                               "reload script DIR\\reload.sql of --reload-dir, with its data files in\n"
                               "--unload-dir.\n"
                               "\n"
                               "      --reload-dir DIR        the folder for reload.sql; it must exist\n"
                               "      --unload-dir DIR        the tools' unload folder, for the data files\n"
                               "      --database PATH         the database file's path, as a host passes it\n"
                               "      --connection-file FILE  read the connection string from FILE, or from\n"
                               "                              standard input for -; one line\n"
                               "      --connection TEXT       the connection string itself; other users can\n"
                               "                              read it in the list of processes, so a\n"
                               "                              password (PWD) there draws a warning\n"
                               "      --json                  print one JSON object instead of text\n"
                               "  -v, --verbose               also show held assertions, and where each\n"
                               "                              diagnostic was made\n"
                               "  -h, --help                  show this help and exit\n"
                               "\n"
                               "Without --connection-file and --connection, the connection string comes\n"
                               "from the environment variable KARVEL_CONNECTION. Either keeps the password\n"
                               "off the command line:\n"
                               "  karvel unload --connection-file ledger.conn --reload-dir ...\n"
                               "  KARVEL_CONNECTION='UID=dba;PWD=...;DBF=C:\\data\\ledger.db' karvel unload ...\n"
                               "\n"
                               "The texts go to the library as they are given, in the system's code page;\n"
                               "the tools read a backslash as a separator. While the unload runs and\n"
                               "standard error is a terminal, one line there shows the time so far and the\n"
                               "bytes written into the two folders. On success standard output gets one\n"
                               "line: where reload.sql is, its size, the number of data files written and\n"
                               "the time taken. Ctrl-C stops the unload, says so, and exits with status 130.\n";

// This describes the output for people who write programs against it, so field names, types and
// the cases that give null must agree with what is printed. The second column holds the type, and
// "or null" continues it on the next line. Three outcomes show why null matters: success has code
// 0, message "" and cause null; a failed rename-log has code -6082 with a message; a call that ran
// out of memory has null for both code and message. A reader must therefore not take a null code
// for success.
constexpr char kJsonHelp[] = "With --json, karvel prints one JSON object on standard output and nothing\n"
                             "else there; warnings, usage errors and the tools' own messages still go to\n"
                             "standard error. The text is UTF-8: on Windows every text is converted from\n"
                             "the system's ANSI code page, on Linux texts are taken as UTF-8.\n"
                             "\n"
                             "  operation          string   \"rename-log\" or \"unload\"\n"
                             "  code               integer  the status code: 0 success, negative a failure;\n"
                             "                     or null  null when the call returned no status (the\n"
                             "                              library ran out of memory)\n"
                             "  message            string   the status message; \"\" on success; null\n"
                             "                     or null  when the call returned no status\n"
                             "  attributes         object   the status's attributes in their order, each\n"
                             "                              name to an integer or a string\n"
                             "  cause              string   on failure, what went wrong, as the first line\n"
                             "                     or null  of the text output says it; null on success\n"
                             "                              and when the status tells no cause\n"
                             "  seconds            number   how long the library's call took\n"
                             "  logName            string   rename-log, on success: the new log's name\n"
                             "  reloadScript       string   unload, on success: the reload script that the\n"
                             "                              library named, RELOAD_DIR\\reload.sql\n"
                             "  reloadScriptBytes  integer  unload, on success: its size in bytes; null\n"
                             "                     or null  when it cannot be read after the unload\n"
                             "  dataFiles          integer  unload, on success: the files written into the\n"
                             "                              unload folder (new or changed), reload.sql aside\n"
                             "  diagnostics        array    what the library reported during the call, in\n"
                             "                              order, held assertions included; its status\n"
                             "                              reports are left out, the status stands alone\n"
                             "\n"
                             "Each diagnostic:\n"
                             "  kind       string   \"log\": a logged message; \"assert\": an assertion,\n"
                             "                      held or failed; \"verify\": a check, which the\n"
                             "                      library reports only when it failed\n"
                             "  level      integer  log: the log level; else 0\n"
                             "  event      integer  log and assert: the event type; else 0\n"
                             "  file       string   the source file as the library names it\n"
                             "  line       integer  the line in that file\n"
                             "  function   string   the function's qualified name\n"
                             "  signature  string   the function's full signature\n"
                             "  message    string   log and assert: the formatted message; verify: the\n"
                             "                      expression that was checked\n"
                             "  failed     boolean  assert and verify only: whether it failed\n"
                             "\n"
                             "Status codes and their attributes:\n"
                             "  0       success, with no attributes\n"
                             "  -6082   rename-log failed: \"The operation to rename the tlg file failed.\"\n"
                             "          DMExtendedError (integer): the tools' result, when they were reached\n"
                             "  -14301  unload failed: \"An error occurred while updating the file to this\n"
                             "          version. ...\"\n"
                             "          KarvelExtendedErrorString (string): the tools' last message, or\n"
                             "          the library's own text when it refused the unload itself\n"
                             "\n"
                             "The diagnostics come from the stand-in VemoUtilities.dll; with the maker's\n"
                             "own the list is empty.\n";

} // namespace

// Topics are compared exactly, letter case included, so "Unload" finds nothing. The result points
// into a constant that lives as long as the program: the caller must not free it, and has to test
// for null before using it as text.
const char* HelpText(const std::string& topic) {
    // A Request left at its defaults has the command Help and an empty topic, and so leads here.
    if (topic.empty())
        return kProgramHelp;
    if (topic == "rename-log")
        return kRenameLogHelp;
    if (topic == "unload")
        return kUnloadHelp;
    // "json" is a topic but not a command, which is why the texts point to it as 'karvel help
    // json' and not through --help.
    if (topic == "json")
        return kJsonHelp;
    // Null, rather than the program's help, lets the caller tell a mistyped topic from a request
    // for the general text.
    return nullptr;
}

// Expects a command's name or "", as hintTopic holds. The topic is not checked against HelpText:
// "json" would give "Try 'karvel json --help'.", which names no command. Unlike the help texts,
// the line has no \n at its end, so the caller adds one if needed.
std::string HintLine(const std::string& topic) {
    // The blank goes in together with the topic, so the empty topic leaves no double blank before
    // --help. The parentheses around the choice are needed: + binds tighter than ?:, and without
    // them the first literal would become the condition, which is always true, and the result
    // would be an empty string for every topic.
    return "Try 'karvel " + (topic.empty() ? std::string() : topic + " ") + "--help'.";
}

} // namespace KarvelHost
