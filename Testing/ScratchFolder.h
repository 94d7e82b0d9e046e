// ScratchFolder.h - a folder of a test's own under the system's temporary
// folder, made fresh for it and removed with everything in it when the object
// goes.
#pragma once

#include <filesystem>
#include <string>

namespace Testing {

// The folder is named `prefix`, a dash and a random number, and is made by
// the constructor: a name that is taken already, by another object of this
// process or by a test program running beside this one, is never shared but
// drawn again. So two objects of the same prefix, in one process or in test
// programs that run at once, each get a folder of their own.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace Testing
