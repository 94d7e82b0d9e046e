// OutputFile.cpp - a file the engine writes, and the space it may fill.
#include "OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace DBToolsEngine {
namespace {

// Bytes that may still be written before the disk counts as full; negative
// for no limit.
std::atomic<long long> g_writeBudget{-1};

// Takes `size` bytes from the budget; false when they do not fit.
bool TakeFromBudget(std::size_t size) {
    long long budget = g_writeBudget.load();
    while (budget >= 0) {
        long long left = budget - static_cast<long long>(size);
        if (g_writeBudget.compare_exchange_weak(budget, left < 0 ? 0 : left))
            return left >= 0;
    }
    return true;
}

} // namespace

void SetWriteLimit(long long bytes) {
    g_writeBudget = bytes < 0 ? -1 : bytes;
}

OutputFile::OutputFile(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {
    if (!m_file)
        Fail(errno);
}

void OutputFile::Write(const std::string& text) {
    if (Failed())
        return;
    if (!TakeFromBudget(text.size())) {
        Fail(ENOSPC);
        return;
    }
    if (std::fwrite(text.data(), 1, text.size(), m_file.get()) != text.size())
        Fail(errno);
}

bool OutputFile::Close() {
    if (m_file) {
        std::FILE* file = m_file.release();
        bool flushed = std::fflush(file) == 0;
        int error = errno;
        if (std::fclose(file) != 0 && flushed) {
            flushed = false;
            error = errno;
        }
        if (!flushed)
            Fail(error);
    }
    return !Failed();
}

void OutputFile::Fail(int error) {
    if (!Failed())
        m_error = std::strerror(error != 0 ? error : EIO);
}

} // namespace DBToolsEngine
