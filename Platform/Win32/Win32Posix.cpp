// Win32Posix.cpp - the Win32 module calls over the Linux dynamic loader, and
// the slim lock over a POSIX mutex.
#include "Win32.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

bool EndsWithDll(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return suffix == ".dll";
}

std::string MainProgramPath() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, length) : std::string();
}

std::string MainProgramDirectory() {
    std::string path = MainProgramPath();
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// "dir\NAME.dll" or "NAME" -> "dir/libNAME.so"; a bare name lies beside the
// main program.
std::string SharedObjectPath(const char* moduleName) {
    std::string name(moduleName);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    if (EndsWithDll(name))
        name.resize(name.size() - 4);
    std::string::size_type slash = name.rfind('/');
    std::string directory = slash == std::string::npos ? MainProgramDirectory() : name.substr(0, slash);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return directory + "/lib" + base + ".so";
}

// "_Name@N" -> "Name"; any other name stands as it is.
std::string SymbolName(const char* procName) {
    std::string name(procName);
    std::string::size_type at = name.rfind('@');
    if (name.size() > 1 && name[0] == '_' && at != std::string::npos && at > 1 &&
        name.find_first_not_of("0123456789", at + 1) == std::string::npos && at + 1 < name.size())
        return name.substr(1, at - 1);
    return name;
}

// The path of a loaded object whose file is named `fileName`, or "".
std::string LoadedObjectNamed(const std::string& fileName) {
    struct Search {
        const std::string* fileName;
        std::string found;
    } search = {&fileName, std::string()};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* context) {
            auto* search = static_cast<Search*>(context);
            const char* slash = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            if (slash == nullptr || *search->fileName != slash + 1)
                return 0;
            search->found = info->dlpi_name;
            return 1;
        },
        &search);
    return search.found;
}

} // namespace

HMODULE LoadLibraryA(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0')
        return nullptr;
    return dlopen(SharedObjectPath(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (module == nullptr || procName == nullptr)
        return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(module, SymbolName(procName).c_str()));
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr)
        return FALSE;
    return dlclose(module) == 0 ? TRUE : FALSE;
}

HMODULE GetModuleHandleA(const char* moduleName) {
    if (moduleName == nullptr)
        return dlopen(nullptr, RTLD_NOW);
    std::string path = SharedObjectPath(moduleName);
    // Like Windows, a bare name finds a loaded module of that name wherever
    // it was loaded from (a dependency found through the run path, say).
    if (std::strpbrk(moduleName, "/\\") == nullptr) {
        std::string loaded = LoadedObjectNamed(path.substr(path.rfind('/') + 1));
        if (!loaded.empty())
            path = loaded;
    }
    // RTLD_NOLOAD finds a loaded module without loading it, but still takes a
    // reference, which is given back at once: GetModuleHandle takes none.
    HMODULE module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr)
        dlclose(module);
    return module;
}

DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) {
    if (fileName == nullptr || size == 0)
        return 0;
    std::string path;
    link_map* map = nullptr;
    if (module != nullptr) {
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
            return 0;
        path = map->l_name;
    }
    // The main program's link map has an empty name.
    if (path.empty())
        path = MainProgramPath();
    if (path.empty())
        return 0;
    // Like Windows, a name that does not fit is cut and still terminated.
    DWORD copied = static_cast<DWORD>(path.size() < size ? path.size() : size - 1);
    std::memcpy(fileName, path.data(), copied);
    fileName[copied] = '\0';
    return copied;
}

BOOL DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}

// A default mutex neither fails nor checks its owner: misuse that Windows
// leaves undefined stays undefined here.
void AcquireSRWLockExclusive(PSRWLOCK lock) {
    pthread_mutex_lock(&lock->mutex);
}

void ReleaseSRWLockExclusive(PSRWLOCK lock) {
    pthread_mutex_unlock(&lock->mutex);
}
