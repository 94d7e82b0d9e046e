// BatchFiles.h - what the batch asks of the file system: one name for a
// folder however it is spelt, the journal's file, and the program's own path.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace KarvelHost {

// A key that two spellings of one folder share: its absolute, normal path,
// through the links of the part that is there; on Windows in one letter
// case, as its file systems take names.
std::string FolderKey(const std::filesystem::path& folder);

// The journal, open for appending by one batch at a time. Each Append
// reaches the disk (fsync, FlushFileBuffers) before it returns, so that
// whatever ends the process afterwards, the line is there whole.
class JournalFile {
public:
    // Opens or makes the file and takes it for this process alone: a second
    // batch on the same journal is refused (`problem` says so) while the
    // first runs, and the lock goes with the process however it ends.
    // `text` gets what the file held. A last line without its line break,
    // which a kill in the middle of a write leaves, is cut off the file and
    // left out of `text`.
    static std::unique_ptr<JournalFile> Open(const std::filesystem::path& path, std::string& text,
                                             std::string& problem);
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Writes `line` and a line break, and waits for them to reach the disk;
    // false, with `problem` set, when they could not be written.
    bool Append(const std::string& line, std::string& problem);

private:
    class Native;
    explicit JournalFile(std::unique_ptr<Native> native);
    std::unique_ptr<Native> m_native;
};

// The file of the program that runs, to start it again for each unload.
std::filesystem::path OwnProgramPath();

} // namespace KarvelHost
