// OutputFile.h - a file the engine writes, and the space it may fill.
#pragma once

#include "EngineFiles.h"

#include <string>

namespace DBToolsEngine {

// Makes the engine's writes fail as on a full disk once `bytes` more bytes
// have been written, counted over all its files from now on; a negative
// value lifts the limit. Process-wide, for tests.
void SetWriteLimit(long long bytes);

// A new file, written from the start in binary: it holds exactly the bytes
// given. It is never an existing file: when anything has the name, even a
// link, the opening fails. The first failure is kept: later writes do
// nothing, and Close reports it.
class OutputFile {
public:
    // Check Failed() (and Error()) after opening.
    explicit OutputFile(const std::string& path);

    void Write(const std::string& text) { Write(text.data(), text.size()); }
    void Write(const char* data, std::size_t size);
    // Writes what is held back, makes all of it reach the disk and closes;
    // false, with Error() set, if anything failed.
    bool Close();

    bool Failed() const { return !m_error.empty(); }
    // The system's wording of the first failure, such as "No space left on device".
    const std::string& Error() const { return m_error; }
    // Whether this object made the file, and which file it made.
    bool Created() const { return m_file.Identity().known; }
    const FileIdentity& Identity() const { return m_file.Identity(); }

private:
    void Flush();

    NewFile m_file;
    std::string m_buffer;
    std::string m_error;
};

} // namespace DBToolsEngine
