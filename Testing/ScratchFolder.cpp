// ScratchFolder.cpp - a test's own folder under the system's temporary folder.
#include "ScratchFolder.h"

#include <random>
#include <system_error>

namespace Testing {

namespace fs = std::filesystem;

// create_directory makes the folder or finds the name taken, in one step: a
// name that another maker claims between the draw and the making is drawn
// again rather than shared.
ScratchFolder::ScratchFolder(const std::string& prefix) {
    std::random_device random;
    const fs::path temporary = fs::temp_directory_path();
    for (;;) {
        m_path = temporary / (prefix + "-" + std::to_string(random()));
        std::error_code error;
        if (fs::create_directory(m_path, error))
            return;
        if (error && error != std::errc::file_exists)
            throw fs::filesystem_error("cannot make a scratch folder", m_path, error);
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

} // namespace Testing
