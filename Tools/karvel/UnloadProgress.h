// UnloadProgress.h - the host program's progress line while an unload runs:
// the time so far and the bytes the tools have written into the reload and
// unload directories, on one terminal line redrawn in place.
#pragma once

#include "SystemText.h"
#include "Terminal.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace KarvelHost {

// The bytes written into a few directories since it was made, told from the
// sizes of their regular files and of the files in the folders made in them
// since: the tools write each run's partial files into a folder of the run's
// own there, and rename them to their final names beside it when complete.
// One level down, and only into folders that were not there at the start,
// so that a user's tree beside the output is never walked. A directory given
// twice, under any spelling, is watched once, and one inside another is read
// once, as itself. A directory that is not there yet counts as empty.
class DirectoryGrowth {
public:
    // Takes every file's size now.
    explicit DirectoryGrowth(const std::vector<std::filesystem::path>& directories);

    // The bytes written so far: each file's growth over the size it had at
    // the start, summed, a file that was not there counting whole. No file
    // counts twice in one sample, under its partial name and its final one,
    // but one sample may miss bytes: a file renamed while the folders are
    // read, or a final name taken over an earlier file, which counts only
    // its growth over that file. So the figure is the most that any sample
    // has seen, and never goes back, neither when a file shrinks or goes
    // away: the bytes were written all the same.
    std::uintmax_t Sample();

private:
    using Sizes = std::map<std::filesystem::path, std::uintmax_t>;
    Sizes CurrentSizes() const;
    bool IsMadeSinceTheStart(const std::filesystem::path& folder) const;

    std::vector<std::filesystem::path> m_directories;
    Sizes m_startSizes;
    std::set<std::filesystem::path> m_startFolders;
    std::uintmax_t m_mostWritten = 0;
};

// "999 B", "35.2 MB": whole bytes below a kilobyte, then one decimal of the
// largest unit (powers of 1000) that keeps the number below 1000.
std::string ByteCountText(std::uintmax_t bytes);

// The progress line in the forms that a status line chooses from, widest
// first, each without what a narrow line needs least, the numbers always
// whole: "unloading: 12.4 s, 35.2 MB written", "12.4 s, 35.2 MB written",
// "12.4 s, 35.2 MB", "35.2 MB".
std::vector<std::string> ProgressForms(std::chrono::steady_clock::duration elapsed, std::uintmax_t bytes);

// The files of a folder that are there now, each with the time it was last
// written; none for a folder that is not there.
using FileTimes = std::map<std::filesystem::path, std::filesystem::file_time_type>;
FileTimes FilesIn(const std::filesystem::path& folder);

// How many of the files in `after` are not in `before` or were written since,
// leaving `except` out.
size_t CountWrittenFiles(const FileTimes& before, const FileTimes& after, const std::filesystem::path& except);

// A status shown on the last line of a stream, redrawn in place, below what
// else is written there. Whatever writes to the stream while a status may be
// shown goes through WriteAbove, under the same lock as the status: it
// clears the status first, so that neither cuts into the other.
//
// A status wider than the terminal would wrap, and every redraw would leave
// a line behind: each redraw shows the first of the status's forms that
// fits in one column less than the width that `columns` tells then (the
// last column would wrap on some terminals), and none when none fits,
// since a form cut short could cut a number short ("3.0 s, 1" of "3.0 s,
// 1.2 MB"). A width of 0, or no `columns`, takes the first form.
class StatusLine {
public:
    explicit StatusLine(std::FILE* stream, std::function<size_t()> columns = nullptr)
        : m_stream(stream), m_columns(std::move(columns)) {}
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // Replaces the status with the first of `forms` that fits, each one
    // line without a line break.
    void Show(const std::vector<std::string>& forms);
    // Blanks the status and leaves the cursor at the start of its line.
    void Clear();

    // Clears the status, then lets `write` write to the stream. The status
    // stays off until the next Show.
    template <typename Write>
    void WriteAbove(Write write) {
        Put(write, /*last=*/false);
    }

    // As WriteAbove, and the last thing the line shows: every Show and
    // WriteAbove after it does nothing. For a write that ends the process,
    // such as the interrupt's: a redraw that was already on its way, waiting
    // for the lock, would otherwise draw the status again below it.
    template <typename Write>
    void WriteLast(Write write) {
        Put(write, /*last=*/true);
    }

private:
    template <typename Write>
    void Put(Write& write, bool last) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return;
        ClearLocked();
        write(m_stream);
        std::fflush(m_stream);
        m_closed = last;
    }
    void ClearLocked();

    std::FILE* const m_stream;
    const std::function<size_t()> m_columns;
    std::mutex m_mutex;
    // Columns of the line that the status may have left non-blank; 0 when
    // none is shown.
    size_t m_width = 0;
    // Set by WriteLast.
    bool m_closed = false;
};

// While it lives, a thread of its own shows the progress on the status line
// about four times a second, the first time at once. The destructor stops
// and joins the thread and clears the line, on every way out of the unload.
class UnloadProgress {
public:
    UnloadProgress(StatusLine& line, DirectoryGrowth growth);
    ~UnloadProgress();
    UnloadProgress(const UnloadProgress&) = delete;
    UnloadProgress& operator=(const UnloadProgress&) = delete;

private:
    void Run();

    StatusLine& m_line;
    DirectoryGrowth m_growth; // read by the thread alone
    const std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex; // guards m_stopping
    std::condition_variable m_wake;
    bool m_stopping = false;
    // Last: the thread starts once everything above is ready.
    std::thread m_thread;
};

} // namespace KarvelHost
