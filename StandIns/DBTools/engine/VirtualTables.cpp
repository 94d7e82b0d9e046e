// VirtualTables.cpp - which virtual tables a reload script carries, by
// their module.
#include "VirtualTables.h"

#include "SqliteHandles.h"

#include <cctype>
#include <cstring>

namespace DBToolsEngine {
namespace {

// Where a module's rows are, which decides whether a reload carries them.
enum class Rows {
    // In ordinary tables of the same file, which the script carries as
    // they are.
    InShadowTables,
    // Nowhere: the table shows what another table of the same file holds,
    // or what it is given in a query. The persistent forms of fts4aux and
    // fts5vocab read an FTS table of their own database only.
    NoneOfItsOwn,
    // The pages of the database its argument names, this file's without
    // one: the reloaded file shows its own pages, which a reload lays out
    // anew.
    PagesOfADatabase,
    // In the ZIP archive that its argument names, outside the file.
    InAnArchive,
};

struct Module {
    const char* name;
    Rows rows;
};

// SQLite's own modules, and the sqlite3 shell's, that a table of a database
// file can be declared with; the others (json_each, generate_series, the
// pragmas, ...) take no CREATE VIRTUAL TABLE. The developer's guide lists the same.
constexpr Module kModules[] = {
    {"rtree", Rows::InShadowTables},
    {"rtree_i32", Rows::InShadowTables},
    {"geopoly", Rows::InShadowTables},
    {"fts3", Rows::InShadowTables},
    {"fts4", Rows::InShadowTables},
    {"fts5", Rows::InShadowTables},
    {"fts4aux", Rows::NoneOfItsOwn},
    {"fts5vocab", Rows::NoneOfItsOwn},
    {"fts3tokenize", Rows::NoneOfItsOwn},
    {"dbstat", Rows::PagesOfADatabase},
    {"sqlite_dbpage", Rows::PagesOfADatabase},
    {"zipfile", Rows::InAnArchive},
};

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A character of a name without quotes, as SQLite reads one.
bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Reads SQL text from the start on: spaces and comments, names and words.
class Reader {
public:
    explicit Reader(const std::string& text) : m_text(text) {}

    bool AtEnd() const { return m_at == m_text.size(); }
    std::size_t At() const { return m_at; }

    void SkipSpace() {
        while (m_at < m_text.size()) {
            if (IsSpace(m_text[m_at])) {
                ++m_at;
            } else if (m_text.compare(m_at, 2, "--") == 0) {
                const std::size_t end = m_text.find('\n', m_at);
                m_at = end == std::string::npos ? m_text.size() : end + 1;
            } else if (m_text.compare(m_at, 2, "/*") == 0) {
                const std::size_t end = m_text.find("*/", m_at + 2);
                m_at = end == std::string::npos ? m_text.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // The word `word` in any case, followed by no character of a name.
    bool Word(const char* word) {
        const std::size_t length = std::strlen(word);
        if (m_text.size() - m_at < length ||
            sqlite3_strnicmp(m_text.c_str() + m_at, word, static_cast<int>(length)) != 0)
            return false;
        if (m_at + length < m_text.size() && IsNameCharacter(m_text[m_at + length]))
            return false;
        m_at += length;
        return true;
    }

    // A name, quoted in any of SQLite's ways or bare, without its quotes.
    std::optional<std::string> Name() {
        if (m_at == m_text.size())
            return std::nullopt;
        const char open = m_text[m_at];
        const char close = open == '[' ? ']' : open;
        if (open == '"' || open == '\'' || open == '`' || open == '[') {
            std::string name;
            for (std::size_t at = m_at + 1; at < m_text.size(); ++at) {
                if (m_text[at] != close) {
                    name += m_text[at];
                    continue;
                }
                // A doubled quote stands for one; a bracket has no escape.
                if (close != ']' && at + 1 < m_text.size() && m_text[at + 1] == close) {
                    name += close;
                    ++at;
                    continue;
                }
                m_at = at + 1;
                return name;
            }
            return std::nullopt;
        }
        const std::size_t start = m_at;
        while (m_at < m_text.size() && IsNameCharacter(m_text[m_at]))
            ++m_at;
        if (m_at == start)
            return std::nullopt;
        return m_text.substr(start, m_at - start);
    }

private:
    const std::string& m_text;
    std::size_t m_at = 0;
};

std::string Trimmed(const std::string& text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && IsSpace(text[start]))
        ++start;
    while (end > start && IsSpace(text[end - 1]))
        --end;
    return text.substr(start, end - start);
}

const Module* Find(const std::string& module) {
    for (const Module& known : kModules)
        if (sqlite3_stricmp(known.name, module.c_str()) == 0)
            return &known;
    return nullptr;
}

// The database that a dbstat table's argument names, unquoted; "main"
// without one.
std::string DatabaseNamed(const std::string& arguments) {
    if (arguments.empty())
        return "main";
    Reader reader(arguments);
    std::optional<std::string> name = reader.Name();
    reader.SkipSpace();
    return name && reader.AtEnd() ? *name : arguments;
}

} // namespace

std::optional<VirtualTableDeclaration> ReadDeclaration(const std::string& sql) {
    Reader reader(sql);
    for (const char* word : {"CREATE", "VIRTUAL", "TABLE"}) {
        reader.SkipSpace();
        if (!reader.Word(word))
            return std::nullopt;
    }
    reader.SkipSpace();
    if (!reader.Name())
        return std::nullopt;
    reader.SkipSpace();
    if (!reader.Word("USING"))
        return std::nullopt;
    reader.SkipSpace();
    std::optional<std::string> module = reader.Name();
    if (!module)
        return std::nullopt;
    reader.SkipSpace();
    if (reader.AtEnd())
        return VirtualTableDeclaration{*module, ""};
    // SQLite keeps the declaration to its closing parenthesis, and the
    // arguments' text as it was written, quotes and parentheses within.
    const std::size_t open = reader.At();
    const std::size_t close = sql.find_last_of(')');
    if (sql[open] != '(' || close == std::string::npos || close < open || !Trimmed(sql.substr(close + 1)).empty())
        return std::nullopt;
    return VirtualTableDeclaration{*module, Trimmed(sql.substr(open + 1, close - open - 1))};
}

std::optional<std::string> WhyNotCarried(const std::string& table, const std::string& sql) {
    const std::string what = "The table \"" + table + "\" is a virtual table ";
    const std::optional<VirtualTableDeclaration> declaration = ReadDeclaration(sql);
    if (!declaration)
        return what + "whose declaration the unload cannot read, so it cannot tell where its rows are kept. Unload a "
                      "copy without it, and make the table again in the new database: ";
    const std::string module = "of the module \"" + declaration->module + "\"";
    // Dropping a virtual table connects it, which takes its module.
    const std::string dropIt = "Unload a copy without it, dropped where the module is loaded, and make the table "
                               "again in the new database: ";
    const Module* known = Find(declaration->module);
    if (known == nullptr)
        return what + module +
               ", which is not one of SQLite's own: the unload cannot tell where its rows are kept, so a reload "
               "script cannot recreate it with them. " +
               dropIt;
    switch (known->rows) {
    case Rows::InShadowTables:
    case Rows::NoneOfItsOwn:
        return std::nullopt;
    case Rows::PagesOfADatabase: {
        const std::string database = DatabaseNamed(declaration->arguments);
        if (sqlite3_stricmp(database.c_str(), "main") == 0)
            return std::nullopt;
        return what + module + ", which shows the pages of the database \"" + database +
               "\" that a connection opens beside this one, not of this file, so a reload script cannot carry "
               "what it shows. " +
               dropIt;
    }
    case Rows::InAnArchive:
        return what + module +
               ", whose rows are the entries of a ZIP archive outside the database file, so a reload script "
               "cannot carry them. " +
               dropIt;
    }
    return std::nullopt;
}

} // namespace DBToolsEngine
