// UnloadProgress.cpp - the growth of the watched directories, the progress
// text, the status line and the thread that redraws it.
#include "UnloadProgress.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <utility>

namespace KarvelHost {

namespace {

constexpr std::chrono::milliseconds kRedrawPeriod(250);

// The directory's full, normal name, without a trailing separator.
std::filesystem::path NormalName(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::path name = std::filesystem::absolute(directory, error).lexically_normal();
    if (!name.has_filename() && name.has_relative_path())
        name = name.parent_path();
    return name;
}

// The same directory by identity when both are there, and by name when
// either is not there yet.
bool SameDirectory(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error))
        return true;
    return NormalName(a) == NormalName(b);
}

// The sizes of the regular files in `folder`, and its folders (not links to
// folders) when `folders` is given. Files come and go while the tools
// write, so every step may fail; a file that cannot be read now is left out.
//
// A file with several names counts a share of its size under each: a
// rename made as a link to the new name and the removal of the old one,
// where the file system cannot refuse an existing name in a rename, shows
// the file under both names for a moment.
void ReadFolder(const std::filesystem::path& folder, std::map<std::filesystem::path, std::uintmax_t>& sizes,
                std::vector<std::filesystem::path>* folders) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code fileError;
        if (folders && entry->is_directory(fileError) && !entry->is_symlink(fileError)) {
            folders->push_back(entry->path());
            continue;
        }
        if (!entry->is_regular_file(fileError))
            continue;
        std::uintmax_t size = std::filesystem::file_size(entry->path(), fileError);
        std::uintmax_t names = fileError ? 0 : std::filesystem::hard_link_count(entry->path(), fileError);
        if (!fileError && names > 0)
            sizes[entry->path()] = size / names;
    }
}

} // namespace

DirectoryGrowth::DirectoryGrowth(const std::vector<std::filesystem::path>& directories) {
    for (const std::filesystem::path& directory : directories) {
        auto same = [&](const std::filesystem::path& kept) { return SameDirectory(kept, directory); };
        if (std::none_of(m_directories.begin(), m_directories.end(), same))
            m_directories.push_back(directory);
    }
    std::vector<std::filesystem::path> folders;
    for (const std::filesystem::path& directory : m_directories)
        ReadFolder(directory, m_startSizes, &folders);
    m_startFolders.insert(folders.begin(), folders.end());
}

bool DirectoryGrowth::IsMadeSinceTheStart(const std::filesystem::path& folder) const {
    auto watched = [&](const std::filesystem::path& directory) { return SameDirectory(directory, folder); };
    return m_startFolders.count(folder) == 0 && std::none_of(m_directories.begin(), m_directories.end(), watched);
}

// Every watched directory is read before any folder in them: a file renamed
// from a run's folder to its final name while they are read is then seen
// under one name at most, since its final name was not there yet when its
// directory was read, or its partial name was gone when the run's folder was.
DirectoryGrowth::Sizes DirectoryGrowth::CurrentSizes() const {
    Sizes sizes;
    std::vector<std::filesystem::path> folders;
    for (const std::filesystem::path& directory : m_directories)
        ReadFolder(directory, sizes, &folders);
    for (const std::filesystem::path& folder : folders) {
        if (IsMadeSinceTheStart(folder))
            ReadFolder(folder, sizes, nullptr);
    }
    return sizes;
}

std::uintmax_t DirectoryGrowth::Sample() {
    std::uintmax_t written = 0;
    for (const auto& [file, size] : CurrentSizes()) {
        auto start = m_startSizes.find(file);
        std::uintmax_t startSize = start == m_startSizes.end() ? 0 : start->second;
        if (size > startSize)
            written += size - startSize;
    }
    m_mostWritten = std::max(m_mostWritten, written);
    return m_mostWritten;
}

FileTimes FilesIn(const std::filesystem::path& folder) {
    FileTimes files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code fileError;
        if (!entry->is_regular_file(fileError))
            continue;
        std::filesystem::file_time_type written = entry->last_write_time(fileError);
        if (!fileError)
            files[entry->path()] = written;
    }
    return files;
}

size_t CountWrittenFiles(const FileTimes& before, const FileTimes& after, const std::filesystem::path& except) {
    size_t count = 0;
    for (const auto& [file, written] : after) {
        std::error_code error;
        if (std::filesystem::equivalent(file, except, error))
            continue;
        auto earlier = before.find(file);
        if (earlier == before.end() || earlier->second != written)
            ++count;
    }
    return count;
}

std::string ByteCountText(std::uintmax_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    size_t unit = 0;
    // Shown with one decimal, 999.96 would read 1000.0.
    while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::vector<std::string> ProgressForms(std::chrono::steady_clock::duration elapsed, std::uintmax_t bytes) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", std::chrono::duration<double>(elapsed).count());
    const std::string written = ByteCountText(bytes);
    const std::string both = seconds + (", " + written);
    return {"unloading: " + both + " written", both + " written", both, written};
}

void StatusLine::Show(const std::vector<std::string>& forms) {
    size_t columns = m_columns ? m_columns() : 0;
    auto fits = [columns](const std::string& form) { return columns == 0 || form.size() < columns; };
    auto form = std::find_if(forms.begin(), forms.end(), fits);
    const std::string text = form == forms.end() ? std::string() : *form;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed)
        return;
    // Blanks pad over what a longer status left behind, so afterwards only
    // the text's own columns can be non-blank. The cursor goes back to the
    // start of the line: a write that does not come through here, such as a
    // library's log line on standard error in the same terminal, then
    // overwrites the status instead of running on after it.
    std::string padding(m_width > text.size() ? m_width - text.size() : 0, ' ');
    // Through the same writer as every other line on the stream: on a
    // console, lines that reached it by two ways could show out of order.
    WriteText(m_stream, "\r" + text + padding + "\r");
    std::fflush(m_stream);
    m_width = text.size();
}

void StatusLine::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ClearLocked();
    std::fflush(m_stream);
}

void StatusLine::ClearLocked() {
    if (m_width == 0)
        return;
    WriteText(m_stream, "\r" + std::string(m_width, ' ') + "\r");
    m_width = 0;
}

UnloadProgress::UnloadProgress(StatusLine& line, DirectoryGrowth growth)
    : m_line(line), m_growth(std::move(growth)), m_start(std::chrono::steady_clock::now()),
      m_thread(&UnloadProgress::Run, this) {}

UnloadProgress::~UnloadProgress() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    m_line.Clear();
}

void UnloadProgress::Run() {
    for (;;) {
        m_line.Show(ProgressForms(std::chrono::steady_clock::now() - m_start, m_growth.Sample()));
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, kRedrawPeriod, [this] { return m_stopping; }))
            return;
    }
}

} // namespace KarvelHost
