// PeTablesTest.cpp - the tables of modules laid out here byte by byte: what
// is read back, and the one line that says why a damaged file is refused.
#include "PeTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Where the one section of a made module lies, in the file and once loaded.
constexpr std::uint32_t kPeOffset = 0x40;
constexpr std::uint32_t kOptionalHeaderSize = 96 + 16 * 8;
constexpr std::uint32_t kSectionOffset = 0x200;
constexpr std::uint32_t kSectionRva = 0x1000;

// A 32-bit module with one section, which holds whatever tables are put in
// it: each piece goes at the section's end, and its address is answered.
class ModuleFile {
public:
    std::uint32_t Put(const std::vector<unsigned char>& bytes) {
        std::uint32_t rva = kSectionRva + static_cast<std::uint32_t>(m_section.size());
        m_section.insert(m_section.end(), bytes.begin(), bytes.end());
        while (m_section.size() % 4 != 0)
            m_section.push_back(0);
        return rva;
    }
    std::uint32_t PutText(const std::string& text) {
        return Put(std::vector<unsigned char>(text.begin(), text.end() + 1));
    }
    std::uint32_t PutWords(const std::vector<std::uint32_t>& words) {
        std::vector<unsigned char> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return Put(bytes);
    }

    // Exports at ordinals from `base`, a name for each ("" for none) and a
    // slot of 0 where the address is 0.
    void SetExports(std::uint32_t base, const std::vector<std::string>& names,
                    const std::vector<std::uint32_t>& addresses) {
        std::vector<std::uint32_t> nameRvas;
        std::vector<unsigned char> indexes;
        for (std::uint16_t i = 0; i < names.size(); ++i) {
            if (names[i].empty())
                continue;
            nameRvas.push_back(PutText(names[i]));
            indexes.push_back(static_cast<unsigned char>(i));
            indexes.push_back(0);
        }
        std::uint32_t functions = PutWords(addresses);
        std::uint32_t nameTable = PutWords(nameRvas);
        std::uint32_t ordinalTable = Put(indexes);
        std::uint32_t count = static_cast<std::uint32_t>(addresses.size());
        std::uint32_t named = static_cast<std::uint32_t>(nameRvas.size());
        m_exports = PutWords({0, 0, 0, 0, base, count, named, functions, nameTable, ordinalTable});
    }

    // One descriptor per module, then the descriptor of zeros.
    void SetImports(const std::vector<PeTables::ImportedModule>& modules) {
        std::vector<std::uint32_t> descriptors;
        for (const PeTables::ImportedModule& module : modules) {
            std::vector<std::uint32_t> thunks;
            for (const std::string& name : module.names) {
                std::vector<unsigned char> hintAndName = {0, 0};
                hintAndName.insert(hintAndName.end(), name.begin(), name.end() + 1);
                thunks.push_back(Put(hintAndName));
            }
            for (unsigned ordinal : module.ordinals)
                thunks.push_back(0x80000000u | ordinal);
            thunks.push_back(0);
            std::uint32_t lookup = PutWords(thunks);
            std::uint32_t name = PutText(module.module);
            descriptors.insert(descriptors.end(), {lookup, 0, 0, name, lookup});
        }
        descriptors.insert(descriptors.end(), {0, 0, 0, 0, 0});
        m_imports = PutWords(descriptors);
    }

    std::vector<unsigned char> Bytes() const {
        std::vector<unsigned char> file(kSectionOffset + m_section.size());
        Write16(file, 0, 0x5A4D);
        Write32(file, 0x3C, kPeOffset);
        Write32(file, kPeOffset, 0x00004550);
        Write16(file, kPeOffset + 4, 0x14C);
        Write16(file, kPeOffset + 6, 1);
        Write16(file, kPeOffset + 20, kOptionalHeaderSize);
        const std::uint32_t optional = kPeOffset + 24;
        Write16(file, optional, magic);
        Write32(file, optional + 92, 16);
        Write32(file, optional + 96, m_exports);
        Write32(file, optional + 104, m_imports);
        const std::uint32_t section = optional + kOptionalHeaderSize;
        std::memcpy(&file[section], ".rdata", 6);
        Write32(file, section + 8, static_cast<std::uint32_t>(m_section.size()));
        Write32(file, section + 12, kSectionRva);
        Write32(file, section + 16, static_cast<std::uint32_t>(m_section.size()));
        Write32(file, section + 20, kSectionOffset);
        std::copy(m_section.begin(), m_section.end(), file.begin() + kSectionOffset);
        return file;
    }

    std::uint16_t magic = 0x10B;

private:
    static void Write16(std::vector<unsigned char>& file, std::uint32_t at, std::uint16_t value) {
        std::memcpy(&file[at], &value, 2);
    }
    static void Write32(std::vector<unsigned char>& file, std::uint32_t at, std::uint32_t value) {
        std::memcpy(&file[at], &value, 4);
    }

    std::vector<unsigned char> m_section;
    std::uint32_t m_exports = 0;
    std::uint32_t m_imports = 0;
};

std::string Exports(const PeTables::Tables& tables) {
    std::string text;
    for (const PeTables::Export& entry : tables.exports)
        text += std::to_string(entry.ordinal) + "=" + (entry.name.empty() ? "-" : entry.name) + " ";
    return text;
}

TEST(PeTablesTest, ReadsNamedAndOrdinalExportsAndBothKindsOfImport) {
    ModuleFile module;
    // The slot at 102 is empty: no export there.
    module.SetExports(100, {"?GetOps@Util@@YAAAVOps@1@XZ", "", "", "_DBUnload@4"}, {0x1010, 0x1020, 0, 0x1030});
    module.SetImports({{"VemoUtilities.dll", {"??0Status@Util@@QAE@JPBD@Z", "?GetOps@Util@@YAAAVOps@1@XZ"}, {}},
                       {"dbtool9.dll", {}, {139, 140, 103}}});

    PeTables::Tables tables;
    std::string problem;
    ASSERT_TRUE(PeTables::Read(module.Bytes(), tables, problem)) << problem;
    EXPECT_EQ(Exports(tables), "100=?GetOps@Util@@YAAAVOps@1@XZ 101=- 103=_DBUnload@4 ");
    ASSERT_EQ(tables.imports.size(), 2u);
    EXPECT_EQ(tables.imports[0].module, "VemoUtilities.dll");
    EXPECT_EQ(tables.imports[0].names,
              (std::vector<std::string>{"??0Status@Util@@QAE@JPBD@Z", "?GetOps@Util@@YAAAVOps@1@XZ"}));
    EXPECT_TRUE(tables.imports[0].ordinals.empty());
    EXPECT_EQ(tables.imports[1].module, "dbtool9.dll");
    EXPECT_TRUE(tables.imports[1].names.empty());
    EXPECT_EQ(tables.imports[1].ordinals, (std::vector<unsigned>{139, 140, 103}));
}

TEST(PeTablesTest, AModuleWithoutTablesHasNone) {
    PeTables::Tables tables;
    tables.exports.push_back({1, "left from before"});
    std::string problem;
    ASSERT_TRUE(PeTables::Read(ModuleFile().Bytes(), tables, problem)) << problem;
    EXPECT_TRUE(tables.exports.empty());
    EXPECT_TRUE(tables.imports.empty());
}

std::vector<unsigned char> Cut(std::vector<unsigned char> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST(PeTablesTest, ADamagedFileIsRefusedWithWhy) {
    ModuleFile exporting;
    exporting.SetExports(1, {"a_long_name_that_ends_the_file"}, {0x1010});
    ModuleFile importing;
    importing.SetImports({{"VemoUtilities.dll", {"?GetOps@Util@@YAAAVOps@1@XZ"}, {}}});
    ModuleFile wide;
    wide.magic = 0x20B;
    std::vector<unsigned char> notPe = ModuleFile().Bytes();
    notPe[kPeOffset + 1] = 'X';

    const std::vector<unsigned char> exports = exporting.Bytes();
    const std::vector<unsigned char> imports = importing.Bytes();
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* problem;
    } cases[] = {
        {"an empty file", {}, "it is not a Windows module"},
        {"a DOS header alone", Cut(exports, 0x40), "it is not a Windows module"},
        {"no PE signature", notPe, "it is not a Windows module"},
        {"a 64-bit module", wide.Bytes(), "it is not a 32-bit Windows module"},
        {"the section table cut off", Cut(exports, kPeOffset + 24 + kOptionalHeaderSize + 20),
         "its section table lies outside the file"},
        // The export directory lies last in the section, so a cut of its
        // last byte leaves it outside the file.
        {"the export directory cut short", Cut(exports, exports.size() - 1),
         "its export directory lies outside the file"},
        {"the imports' end cut off", Cut(imports, imports.size() - 4), "its import directory lies outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeTables::Tables tables;
        std::string problem;
        EXPECT_FALSE(PeTables::Read(c.bytes, tables, problem));
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(PeTablesTest, AFileThatIsNotThereCannotBeRead) {
    PeTables::Tables tables;
    std::string problem;
    EXPECT_FALSE(PeTables::ReadFile("no such folder/no such module.dll", tables, problem));
    EXPECT_EQ(problem, "it cannot be read");
}

} // namespace
