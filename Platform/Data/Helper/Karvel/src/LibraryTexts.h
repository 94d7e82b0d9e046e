// LibraryTexts.h - what the library writes that its callers read: the name
// that the unload gives the reload script, and the lines it logs during an
// unload. The library formats each line from these; a caller that reads the
// lines takes the fixed text before the first "%".
#pragma once

namespace KarvelTexts {

// Appended to the reload folder: the tools are told to write the reload
// script there, on every platform with a backslash.
constexpr char kReloadScriptName[] = "\\reload.sql";

// Logged for each message of the tools during an unload, masked. The tools
// send their failures and what they did (a clean-up of a stopped run) alike.
constexpr char kToolsMessageLine[] = "Sybase error during dbunload file update: %s";

// Logged last when an unload failed: the tools' result, then their last
// message, which the status tells too.
constexpr char kUnloadResultLine[] = "Error return value from DBUnload: %d";
constexpr char kUnloadMessageLine[] = "Message from DBUnload: %s";

} // namespace KarvelTexts
