// OutputFile.cpp - a file the engine writes, and the space it may fill.
#include "OutputFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace DBToolsEngine {
namespace {

// Writes reach the system in pieces of this size: few calls, little memory.
constexpr std::size_t kBufferSize = 64 * 1024;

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

OutputFile::OutputFile(const std::string& path) {
    if (!m_file.Create(path, m_error) && m_error.empty())
        m_error = std::strerror(EIO);
    m_buffer.reserve(kBufferSize);
}

void OutputFile::Write(const char* data, std::size_t size) {
    if (Failed())
        return;
    if (!TakeFromBudget(size)) {
        m_error = std::strerror(ENOSPC);
        return;
    }
    m_buffer.append(data, size);
    if (m_buffer.size() >= kBufferSize)
        Flush();
}

void OutputFile::Flush() {
    if (!Failed() && !m_buffer.empty() && !m_file.Write(m_buffer.data(), m_buffer.size(), m_error) && m_error.empty())
        m_error = std::strerror(EIO);
    m_buffer.clear();
}

bool OutputFile::Close() {
    if (m_file.IsOpen()) {
        Flush();
        std::string error;
        if (!Failed() && !m_file.Sync(error))
            m_error = error;
        if (!m_file.Close(error) && !Failed())
            m_error = error;
    }
    return !Failed();
}

} // namespace DBToolsEngine
