// OutputFile.h - a file the engine writes, and the space it may fill.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace DBToolsEngine {

// Makes the engine's writes fail as on a full disk once `bytes` more bytes
// have been written, counted over all its files from now on; a negative
// value lifts the limit. Process-wide, for tests.
void SetWriteLimit(long long bytes);

// Written from the start, in binary; the file holds exactly the bytes given.
// The first failure is kept: later writes do nothing, and Close reports it.
class OutputFile {
public:
    // Check Failed() (and Error()) after opening.
    explicit OutputFile(const std::string& path);

    void Write(const std::string& text);
    // Flushes and closes; false, with Error() set, if any write failed.
    bool Close();

    bool Failed() const { return !m_error.empty(); }
    // The system's wording of the first failure, such as "No space left on device".
    const std::string& Error() const { return m_error; }

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    void Fail(int error);

    std::unique_ptr<std::FILE, Closer> m_file;
    std::string m_error;
};

} // namespace DBToolsEngine
