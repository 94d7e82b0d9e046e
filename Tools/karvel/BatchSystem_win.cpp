// BatchSystem_win.cpp - what the batch asks of the system on Windows:
// its files and its child processes (BatchSystem.h).
#include "BatchSystem.h"

#include "SystemText.h"

#include <windows.h>

#include <cwctype>
#include <thread>

namespace KarvelHost {

// Gives the batch its files and child processes on Windows. The journal is locked by its share
// mode and flushed at each Append. StartNative makes three pipes, starts the child suspended, puts
// it into a job object, lets it run and writes its input. It then hands the process and the
// reading ends to a ProcessOfChild, whose two threads collect the output until Wait joins them.
// Open, Append and StartNative tell of a failure by null or false, with the reason in `problem`.
std::string FolderKey(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path key = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, error), error);
    // The fallback goes by the spelling alone and follows no links.
    if (error)
        key = std::filesystem::absolute(folder, error).lexically_normal();
    std::wstring text = key.generic_wstring();
    // A drive's root such as "C:/" has three characters and keeps its slash, as "C:" alone would
    // mean the current folder of that drive. "C:/data/" becomes "C:/data".
    while (text.size() > 3 && text.back() == L'/')
        text.pop_back();
    for (wchar_t& character : text)
        character = static_cast<wchar_t>(std::towlower(character));
    return std::filesystem::path(text).u8string();
}

class JournalFile::Native {
public:
    // Takes over the handle; closing it in the destructor also gives the journal free for another
    // batch.
    explicit Native(HANDLE file) : m_file(file) {}
    ~Native() { CloseHandle(m_file); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;
    HANDLE File() const { return m_file; }

private:
    const HANDLE m_file;
};

JournalFile::JournalFile(std::unique_ptr<Native> native) : m_native(std::move(native)) {}
// Defined here, where Native is complete, as the unique_ptr needs it to be for deleting it.
JournalFile::~JournalFile() = default;

std::unique_ptr<JournalFile> JournalFile::Open(const std::filesystem::path& path, std::string& text,
                                               std::string& problem) {
    // Shared for reading alone: a second batch cannot open it for writing
    // while this one has it. The handle is not inherited by the unloads.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        problem = code == ERROR_SHARING_VIOLATION
                      ? "the journal " + path.string() + " is in use by another batch"
                      : "cannot open the journal " + path.string() + ": " + SystemErrorText(code);
        return nullptr;
    }
    // From here on every early return closes the file, and with it ends the lock.
    auto native = std::make_unique<Native>(file);
    text.clear();
    char buffer[65536];
    // The append stands in the loop's step, so it runs only after a read that succeeded and
    // brought something; the break at the end of the file passes it by.
    for (DWORD count = 0;; text.append(buffer, count)) {
        if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
            problem = "cannot read the journal " + path.string() + ": " + SystemErrorText(GetLastError());
            return nullptr;
        }
        if (count == 0)
            break;
    }
    // For "a\nb\nc" the last line break is at 3, so `whole` is 4 of 5 bytes and the "c" goes. A
    // file without any line break is emptied.
    size_t whole = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(whole);
    // Needed twice over: SetEndOfFile cuts at the file's position, and Append writes from it.
    if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) {
        problem = "cannot seek in the journal " + path.string() + ": " + SystemErrorText(GetLastError());
        return nullptr;
    }
    if (whole != text.size()) {
        text.resize(whole);
        if (!SetEndOfFile(file) || !FlushFileBuffers(file)) {
            problem = "cannot cut the torn last line off the journal " + path.string() + ": " +
                      SystemErrorText(GetLastError());
            return nullptr;
        }
    }
    return std::unique_ptr<JournalFile>(new JournalFile(std::move(native)));
}

bool JournalFile::Append(const std::string& line, std::string& problem) {
    // The line break goes out in the same write as the line, since Open takes a line without one
    // as torn.
    std::string whole = line + "\n";
    DWORD written = 0;
    if (!WriteFile(m_native->File(), whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr) ||
        written != whole.size()) {
        problem = "cannot write the journal: " + SystemErrorText(GetLastError());
        return false;
    }
    // A finished WriteFile may have reached only the system's cache; the flush brings it to the
    // disk.
    if (!FlushFileBuffers(m_native->File())) {
        problem = "cannot sync the journal: " + SystemErrorText(GetLastError());
        return false;
    }
    return true;
}

std::filesystem::path OwnProgramPath() {
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    // A return value as large as the buffer means that the path was cut, so it is given up for an
    // empty one.
    if (length == 0 || length >= path.size())
        return {};
    path.resize(length);
    return path;
}

// ---- Child processes ---------------------------------------------------------

namespace {

// Converts from the system's code page, with a first call that only measures. An empty text gives
// an empty result, which AppendQuoted writes as a pair of quotes.
std::wstring Wide(const std::string& systemText) {
    int length = MultiByteToWideChar(CP_ACP, 0, systemText.data(), static_cast<int>(systemText.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, systemText.data(), static_cast<int>(systemText.size()), &wide[0], length);
    return wide;
}

// One word of a command line as the C runtime splits it again: quoted when
// it holds a blank or a quote, or is empty, with the backslashes before a
// quote, and before the closing one, doubled.
void AppendQuoted(std::wstring& line, const std::wstring& word) {
    // Backslashes mean themselves where no quote follows, so a word like C:\data goes in as it is.
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    // Backslashes are counted and held back, because how many to write depends on the character
    // after them.
    size_t backslashes = 0;
    for (wchar_t character : word) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes three: two that stand for the one, and one that
        // escapes the quote. Before any other character the count stays as it was.
        line.append(character == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        line += character;
        backslashes = 0;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// The job that every child joins: closed by the system when this process
// ends, however it ends, which ends every process in it.
HANDLE ChildrenJob(std::string& problem) {
    // Made once, at the first start, and kept open on purpose: closing the last handle would end
    // every child. A failure is kept too, so later starts are refused as well.
    static HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (made == nullptr)
            return made;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            // A job without the limit would not end the children with this process, so it is
            // dropped rather than used.
            CloseHandle(made);
            return HANDLE(nullptr);
        }
        return made;
    }();
    if (job == nullptr)
        problem = "cannot make a job object for the unloads: " + SystemErrorText(GetLastError());
    return job;
}

// Owns one handle and closes it at the end of its scope, which lets StartNative return early at
// any step. Release passes the handle on to a new owner.
class Handle {
public:
    Handle() = default;
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Writing through this does not close a handle already held, so use it only while the Handle
    // is empty.
    HANDLE* Out() { return &m_handle; }
    HANDLE Get() const { return m_handle; }
    HANDLE Release() {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    void Close() {
        if (m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
        m_handle = nullptr;
    }

private:
    HANDLE m_handle = nullptr;
};

// Takes over `pipe` and closes it. Once the last writing end is closed, ReadFile fails, which is
// the usual way out of the loop.
std::string ReadToEnd(HANDLE pipe) {
    std::string text;
    char buffer[65536];
    DWORD count = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0)
        text.append(buffer, count);
    CloseHandle(pipe);
    return text;
}

// Both streams are read from the moment of construction, each by its own thread, so that a child
// filling one pipe never waits for the other to be read. Wait must run before destruction, since
// destroying a thread that was not joined ends the program; ChildProcess sees to it.
class ProcessOfChild : public ChildProcess::Native {
public:
    ProcessOfChild(HANDLE process, HANDLE output, HANDLE errors)
        : m_process(process), m_output([this, output] { m_outputText = ReadToEnd(output); }),
          m_errors([this, errors] { m_errorsText = ReadToEnd(errors); }) {}
    ~ProcessOfChild() override { CloseHandle(m_process); }
    ProcessOfChild(const ProcessOfChild&) = delete;
    ProcessOfChild& operator=(const ProcessOfChild&) = delete;

    ChildEnd Wait() override {
        // The texts belong to the threads until these joins. The process is waited for as well,
        // because it can close its streams before it ends.
        m_output.join();
        m_errors.join();
        WaitForSingleObject(m_process, INFINITE);
        // Stays 255 if the exit code cannot be read.
        DWORD code = 255;
        GetExitCodeProcess(m_process, &code);
        ChildEnd end;
        // Codes above the range of int turn negative: 0xC0000005, an access violation, becomes
        // -1073741819.
        end.status = static_cast<int>(code);
        end.output = std::move(m_outputText);
        end.errors = std::move(m_errorsText);
        return end;
    }

    // A console's Ctrl-C has reached the child already.
    void Interrupt() override {}

private:
    const HANDLE m_process;
    // Declared before the threads, as members are made in this order and the threads write here as
    // soon as they start.
    std::string m_outputText;
    std::string m_errorsText;
    std::thread m_output;
    std::thread m_errors;
};

} // namespace

std::unique_ptr<ChildProcess::Native> StartNative(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments, const std::string& input,
                                                  std::string& problem) {
    HANDLE job = ChildrenJob(problem);
    if (job == nullptr)
        return nullptr;
    // Made uninheritable, and the child's ends made inheritable only for
    // the call: children are started one at a time, so none gets another's.
    Handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(inRead.Out(), inWrite.Out(), nullptr, kChildInputLimit) ||
        !CreatePipe(outRead.Out(), outWrite.Out(), nullptr, 0) ||
        !CreatePipe(errRead.Out(), errWrite.Out(), nullptr, 0)) {
        problem = "cannot make a pipe: " + SystemErrorText(GetLastError());
        return nullptr;
    }
    // Only the child's own ends: if it inherited the writing end of its input too, it would never
    // see that input end.
    for (HANDLE end : {inRead.Get(), outWrite.Get(), errWrite.Get()})
        SetHandleInformation(end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    // Kept in a string of its own because CreateProcessW may write into the command line it is
    // given. The program comes first, as the child's argument zero.
    std::wstring line;
    AppendQuoted(line, program.wstring());
    for (const std::string& argument : arguments) {
        line += L' ';
        AppendQuoted(line, Wide(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead.Get();
    startup.hStdOutput = outWrite.Get();
    startup.hStdError = errWrite.Get();
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job: it must not start an unload that
    // could outlive this process.
    if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &started)) {
        problem = "cannot run " + program.string() + ": " + SystemErrorText(GetLastError());
        return nullptr;
    }
    Handle process, thread;
    *process.Out() = started.hProcess;
    *thread.Out() = started.hThread;
    if (!AssignProcessToJobObject(job, process.Get())) {
        problem = "cannot put the unload into the job object: " + SystemErrorText(GetLastError());
        // Still suspended and outside the job, the child would otherwise stay behind for good.
        TerminateProcess(process.Get(), 255);
        return nullptr;
    }
    ResumeThread(thread.Get());
    // Written while this process holds the reading end: a child that ends
    // without reading cannot make the write fail or wait.
    DWORD written = 0;
    // The input is no longer than kChildInputLimit, the size asked for this pipe, so it fits in
    // whole before the child reads.
    WriteFile(inWrite.Get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    // The ends not released close on return. That gives the child the end of its input, and leaves
    // it the only holder of the output pipes' writing ends, without which the readers would never
    // finish.
    return std::make_unique<ProcessOfChild>(process.Release(), outRead.Release(), errRead.Release());
}

} // namespace KarvelHost
