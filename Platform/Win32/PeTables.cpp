// PeTables.cpp - the tables of a PE file, read by their offsets. Every read
// is bounded by the file: a field that points outside it fails the read.
#include "PeTables.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace PeTables {

namespace {

// The records as the format lays them out, little-endian, without padding;
// each is copied out of the file whole.
#pragma pack(push, 1)
struct FileHeader {
    std::uint32_t signature; // "PE\0\0"
    std::uint16_t machine;
    std::uint16_t sectionCount;
    std::uint32_t timeStamp;
    std::uint32_t symbolTable;
    std::uint32_t symbolCount;
    std::uint16_t optionalHeaderSize;
    std::uint16_t characteristics;
};

struct DataDirectory {
    std::uint32_t rva;
    std::uint32_t size;
};

struct SectionHeader {
    char name[8];
    std::uint32_t virtualSize;
    std::uint32_t rva;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
    std::uint32_t relocations;
    std::uint32_t lineNumbers;
    std::uint16_t relocationCount;
    std::uint16_t lineNumberCount;
    std::uint32_t characteristics;
};

struct ExportDirectory {
    std::uint32_t characteristics;
    std::uint32_t timeStamp;
    std::uint16_t majorVersion;
    std::uint16_t minorVersion;
    std::uint32_t name;
    std::uint32_t ordinalBase;
    std::uint32_t functionCount;
    std::uint32_t nameCount;
    std::uint32_t functions;
    std::uint32_t names;
    std::uint32_t nameOrdinals;
};

struct ImportDescriptor {
    std::uint32_t nameLookup; // the import lookup table; 0 in some linkers' output
    std::uint32_t timeStamp;
    std::uint32_t forwarderChain;
    std::uint32_t name;
    std::uint32_t addresses; // the import address table, a copy of the lookup table in the file
};
#pragma pack(pop)

static_assert(sizeof(FileHeader) == 24, "the signature and the COFF file header");
static_assert(offsetof(FileHeader, sectionCount) == 6, "FileHeader.sectionCount");
static_assert(offsetof(FileHeader, optionalHeaderSize) == 20, "FileHeader.optionalHeaderSize");
static_assert(sizeof(SectionHeader) == 40, "SectionHeader size");
static_assert(offsetof(SectionHeader, virtualSize) == 8, "SectionHeader.virtualSize");
static_assert(offsetof(SectionHeader, rva) == 12, "SectionHeader.rva");
static_assert(offsetof(SectionHeader, rawSize) == 16, "SectionHeader.rawSize");
static_assert(offsetof(SectionHeader, rawOffset) == 20, "SectionHeader.rawOffset");
static_assert(sizeof(ExportDirectory) == 40, "ExportDirectory size");
static_assert(offsetof(ExportDirectory, ordinalBase) == 16, "ExportDirectory.ordinalBase");
static_assert(offsetof(ExportDirectory, functionCount) == 20, "ExportDirectory.functionCount");
static_assert(offsetof(ExportDirectory, nameCount) == 24, "ExportDirectory.nameCount");
static_assert(offsetof(ExportDirectory, functions) == 28, "ExportDirectory.functions");
static_assert(offsetof(ExportDirectory, names) == 32, "ExportDirectory.names");
static_assert(offsetof(ExportDirectory, nameOrdinals) == 36, "ExportDirectory.nameOrdinals");
static_assert(sizeof(ImportDescriptor) == 20, "ImportDescriptor size");
static_assert(offsetof(ImportDescriptor, name) == 12, "ImportDescriptor.name");
static_assert(offsetof(ImportDescriptor, addresses) == 16, "ImportDescriptor.addresses");

constexpr std::uint16_t kDosSignature = 0x5A4D;    // "MZ"
constexpr std::uint32_t kPeSignature = 0x00004550; // "PE\0\0"
constexpr std::size_t kPeOffsetField = 0x3C;       // in the DOS header
constexpr std::uint16_t kPe32Magic = 0x10B;        // the optional header of a 32-bit module
constexpr std::size_t kDirectoryCountField = 92;   // in that optional header
constexpr std::size_t kDirectoriesField = 96;
constexpr unsigned kExportDirectory = 0;
constexpr unsigned kImportDirectory = 1;
constexpr std::uint32_t kImportByOrdinal = 0x80000000u;

// The file, read through the sections that map its addresses.
class Image {
public:
    explicit Image(const std::vector<unsigned char>& bytes) : m_bytes(bytes) {}

    // The record at `offset` of the file; false when it does not lie whole in it.
    template <typename T>
    bool At(std::size_t offset, T& record) const {
        if (offset > m_bytes.size() || m_bytes.size() - offset < sizeof(T))
            return false;
        std::memcpy(&record, m_bytes.data() + offset, sizeof(T));
        return true;
    }

    // The record at the address `rva` once loaded.
    template <typename T>
    bool AtRva(std::uint32_t rva, T& record) const {
        std::size_t offset = 0;
        return OffsetOf(rva, offset) && At(offset, record);
    }

    // The NUL-terminated text at `rva`; false when its end is not in the file.
    bool TextAt(std::uint32_t rva, std::string& text) const {
        std::size_t offset = 0;
        if (!OffsetOf(rva, offset))
            return false;
        const unsigned char* start = m_bytes.data() + offset;
        const void* end = std::memchr(start, 0, m_bytes.size() - offset);
        if (end == nullptr)
            return false;
        text.assign(reinterpret_cast<const char*>(start),
                    static_cast<std::size_t>(static_cast<const unsigned char*>(end) - start));
        return true;
    }

    std::vector<SectionHeader> sections;

private:
    bool OffsetOf(std::uint32_t rva, std::size_t& offset) const {
        for (const SectionHeader& section : sections) {
            std::uint32_t mapped = section.virtualSize > section.rawSize ? section.virtualSize : section.rawSize;
            if (rva < section.rva || rva - section.rva >= mapped)
                continue;
            // The part beyond the section's bytes in the file is zeros once
            // loaded, and has no text or table.
            if (rva - section.rva >= section.rawSize)
                return false;
            offset = std::size_t{section.rawOffset} + (rva - section.rva);
            return offset < m_bytes.size();
        }
        return false;
    }

    const std::vector<unsigned char>& m_bytes;
};

bool Fail(std::string& problem, const char* why) {
    problem = why;
    return false;
}

bool ReadExports(const Image& image, const DataDirectory& directory, std::vector<Export>& exports,
                 std::string& problem) {
    if (directory.rva == 0)
        return true;
    ExportDirectory table;
    if (!image.AtRva(directory.rva, table))
        return Fail(problem, "its export directory lies outside the file");
    std::vector<std::string> names(table.functionCount);
    for (std::uint32_t i = 0; i < table.nameCount; ++i) {
        std::uint32_t nameRva = 0;
        std::uint16_t index = 0;
        std::string name;
        if (!image.AtRva(table.names + 4 * i, nameRva) || !image.AtRva(table.nameOrdinals + 2 * i, index) ||
            !image.TextAt(nameRva, name) || index >= names.size())
            return Fail(problem, "its export name table lies outside the file");
        names[index] = name;
    }
    for (std::uint32_t i = 0; i < table.functionCount; ++i) {
        std::uint32_t address = 0;
        if (!image.AtRva(table.functions + 4 * i, address))
            return Fail(problem, "its export address table lies outside the file");
        // An empty slot between two ordinals exports nothing.
        if (address == 0)
            continue;
        exports.push_back(Export{table.ordinalBase + i, names[i]});
    }
    return true;
}

bool ReadImports(const Image& image, const DataDirectory& directory, std::vector<ImportedModule>& imports,
                 std::string& problem) {
    if (directory.rva == 0)
        return true;
    for (std::uint32_t at = directory.rva;; at += sizeof(ImportDescriptor)) {
        ImportDescriptor descriptor;
        if (!image.AtRva(at, descriptor))
            return Fail(problem, "its import directory lies outside the file");
        // The directory ends with a descriptor of zeros.
        if (descriptor.name == 0 && descriptor.addresses == 0)
            return true;
        ImportedModule module;
        if (!image.TextAt(descriptor.name, module.module))
            return Fail(problem, "an imported module's name lies outside the file");
        std::uint32_t thunks = descriptor.nameLookup != 0 ? descriptor.nameLookup : descriptor.addresses;
        for (std::uint32_t thunkAt = thunks;; thunkAt += 4) {
            std::uint32_t thunk = 0;
            if (!image.AtRva(thunkAt, thunk))
                return Fail(problem, "an import lookup table lies outside the file");
            if (thunk == 0)
                break;
            if ((thunk & kImportByOrdinal) != 0) {
                module.ordinals.push_back(thunk & 0xFFFFu);
                continue;
            }
            // A hint of two bytes, then the name.
            std::string name;
            if (!image.TextAt(thunk + 2, name))
                return Fail(problem, "an imported name lies outside the file");
            module.names.push_back(name);
        }
        imports.push_back(module);
    }
}

} // namespace

bool Read(const std::vector<unsigned char>& bytes, Tables& tables, std::string& problem) {
    tables = Tables();
    Image image(bytes);
    std::uint16_t dosSignature = 0;
    std::uint32_t peOffset = 0;
    FileHeader header;
    if (!image.At(0, dosSignature) || dosSignature != kDosSignature || !image.At(kPeOffsetField, peOffset) ||
        !image.At(peOffset, header) || header.signature != kPeSignature)
        return Fail(problem, "it is not a Windows module");
    const std::size_t optional = std::size_t{peOffset} + sizeof header;
    std::uint16_t magic = 0;
    std::uint32_t directoryCount = 0;
    if (!image.At(optional, magic) || magic != kPe32Magic || !image.At(optional + kDirectoryCountField, directoryCount))
        return Fail(problem, "it is not a 32-bit Windows module");
    DataDirectory directories[2] = {};
    for (unsigned i = 0; i < 2 && i < directoryCount; ++i) {
        if (kDirectoriesField + (i + 1) * sizeof(DataDirectory) > header.optionalHeaderSize ||
            !image.At(optional + kDirectoriesField + i * sizeof(DataDirectory), directories[i]))
            return Fail(problem, "its optional header is cut short");
    }
    const std::size_t sectionTable = optional + header.optionalHeaderSize;
    for (unsigned i = 0; i < header.sectionCount; ++i) {
        SectionHeader section;
        if (!image.At(sectionTable + i * sizeof section, section))
            return Fail(problem, "its section table lies outside the file");
        image.sections.push_back(section);
    }
    return ReadExports(image, directories[kExportDirectory], tables.exports, problem) &&
           ReadImports(image, directories[kImportDirectory], tables.imports, problem);
}

bool ReadFile(const std::string& path, Tables& tables, std::string& problem) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return Fail(problem, "it cannot be read");
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad())
        return Fail(problem, "it cannot be read");
    return Read(bytes, tables, problem);
}

} // namespace PeTables
