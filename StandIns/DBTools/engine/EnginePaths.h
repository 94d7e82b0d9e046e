// EnginePaths.h - paths as the engine receives them and as it uses them.
//
// Callers pass Windows paths in the system's code page. The Windows build
// uses them as they are; the Linux build reads each backslash as a
// separator, as the Windows tools would.
#pragma once

#include <filesystem>
#include <string>

namespace DBToolsEngine {

std::string NativePath(const char* path);

// The path as the C++ library takes it: wide on Windows, where a narrow path
// would be read as UTF-8.
std::filesystem::path ToPath(const std::string& nativePath);

// The native path of a path of the C++ library: ToPath's inverse.
std::string FromPath(const std::filesystem::path& path);

// The separator of native paths: a backslash on Windows, a slash elsewhere.
char PathSeparator();

// The path as SQLite takes file names: in UTF-8.
std::string SqliteFileName(const std::string& nativePath);

// The path made absolute against the current directory, so that a reload
// script naming it runs from anywhere.
std::string AbsolutePath(const std::string& nativePath);

// `directory` and `name` with one separator between them.
std::string JoinPath(const std::string& directory, const std::string& name);

// Makes the directory unless it exists; false with `error` set when it
// cannot be made or is not a directory.
bool MakeDirectory(const std::string& nativePath, std::string& error);

// The folder that holds `nativePath`: "." for a bare file name.
std::string ParentFolder(const std::string& nativePath);

} // namespace DBToolsEngine
