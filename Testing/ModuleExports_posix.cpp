// ModuleExports_posix.cpp - export names from the dynamic symbol table of an ELF file.
#include "ModuleExports.h"

#include <elf.h>

#include <fstream>
#include <iterator>

namespace {

// Reads export names from the module's file on disk, not from its loaded image. ExportedNames
// takes the whole file into memory, finds the dynamic symbol section through the section headers
// and filters its entries. At turns a file offset into a typed pointer, or null where the
// structure would run past the end.
template <typename T>
const T* At(const std::vector<char>& file, size_t offset) {
    return offset + sizeof(T) <= file.size() ? reinterpret_cast<const T*>(file.data() + offset) : nullptr;
}

} // namespace

namespace Testing {

std::vector<std::string> ExportedNames(HMODULE module) {
    std::vector<std::string> names;
    char path[4096];
    if (GetModuleFileNameA(module, path, sizeof path) == 0)
        return names;
    std::ifstream stream(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());

    const auto* header = At<Elf32_Ehdr>(file, 0);
    // The ELF32 structures fit only 32-bit files; another class gives an empty list.
    if (header == nullptr || header->e_ident[EI_CLASS] != ELFCLASS32)
        return names;
    for (unsigned i = 0; i < header->e_shnum; ++i) {
        const auto* section = At<Elf32_Shdr>(file, header->e_shoff + i * header->e_shentsize);
        if (section == nullptr || section->sh_type != SHT_DYNSYM)
            continue;
        // A symbol section's sh_link is the index of its string table's section; symbol names are
        // offsets into that table.
        const auto* strings = At<Elf32_Shdr>(file, header->e_shoff + section->sh_link * header->e_shentsize);
        if (strings == nullptr)
            return names;
        for (size_t offset = section->sh_offset; offset + sizeof(Elf32_Sym) <= section->sh_offset + section->sh_size;
             offset += sizeof(Elf32_Sym)) {
            const auto* symbol = At<Elf32_Sym>(file, offset);
            // An undefined symbol is an import. Weak symbols pass the next test, which excludes
            // only local ones.
            bool defined = symbol->st_shndx != SHN_UNDEF;
            bool global = ELF32_ST_BIND(symbol->st_info) != STB_LOCAL;
            bool visible = ELF32_ST_VISIBILITY(symbol->st_other) == STV_DEFAULT;
            if (defined && global && visible && symbol->st_name != 0)
                names.emplace_back(file.data() + strings->sh_offset + symbol->st_name);
        }
    }
    return names;
}

} // namespace Testing
