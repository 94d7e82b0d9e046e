// PeTables.h - the export and import tables of a 32-bit Windows module,
// read from the module's file. The file is read, never loaded: no code of
// the module runs, and a module that the loader would refuse (one whose own
// imports cannot be resolved) is read as any other. Plain C++, so that it
// reads the same on every build.
#pragma once

#include <string>
#include <vector>

namespace PeTables {

// One entry of the export address table: its ordinal, and the name it is
// exported by, "" for an export by ordinal alone.
struct Export {
    unsigned ordinal = 0;
    std::string name;
};

// What a module imports from one DLL, by name and by ordinal.
struct ImportedModule {
    std::string module;
    std::vector<std::string> names;
    std::vector<unsigned> ordinals;
};

struct Tables {
    std::vector<Export> exports;
    std::vector<ImportedModule> imports;
};

// The tables of the module whose file holds `bytes`. False, with `problem`
// set to one line that says why, when it is not a 32-bit PE module or a
// table reaches outside the file.
bool Read(const std::vector<unsigned char>& bytes, Tables& tables, std::string& problem);

// The same, of the file at `path`.
bool ReadFile(const std::string& path, Tables& tables, std::string& problem);

} // namespace PeTables
