// CommandLine_win.cpp - dbcompare's arguments on Windows, from the wide
// command line.
#include "CommandLine.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>

namespace DatabaseComparison {
namespace {

// CommandLineToArgvW puts the pointer array and its strings in one block, so a single LocalFree
// releases both.
struct LocalFreer {
    void operator()(LPWSTR* arguments) const { LocalFree(arguments); }
};

std::string Utf8(const wchar_t* wide) {
    // The length -1 makes the size count the terminating zero: "é" gives 3, and pop_back leaves
    // its 2 bytes.
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return "";
    std::string text(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], size, nullptr, nullptr);
    text.pop_back();
    return text;
}

} // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
    int count = 0;
    std::unique_ptr<LPWSTR, LocalFreer> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> texts;
    // When the parse fails the pointer is null, and the result is an empty list.
    for (int i = 1; arguments && i < count; ++i)
        texts.push_back(Utf8(arguments.get()[i]));
    return texts;
}

} // namespace DatabaseComparison
