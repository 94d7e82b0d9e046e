// UnloadRecord.cpp - the text of the record that a reload folder keeps of the
// unloads of its script.
#include "UnloadRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace DBToolsEngine {
namespace {

constexpr char kRecordPrefix[] = ".dbtools-output-";

// Sixteen hex digits a number, so that a record's length does not change
// with the numbers in it.
constexpr int kNumberDigits = 16;

std::string IdentityText(const FileIdentity& identity) {
    char text[2 * kNumberDigits + 2];
    std::snprintf(text, sizeof text, "%016llx %016llx", identity.volume, identity.file);
    return text;
}

// Reads the next space-separated field of `line` from `at` on.
std::string Field(const std::string& line, std::size_t& at) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    std::string field = line.substr(at, end - at);
    at = end + 1;
    return field;
}

// A number as RecordText writes it.
bool ParseNumber(const std::string& text, unsigned long long& value) {
    if (text.size() != kNumberDigits || text.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 16);
    return true;
}

bool ParseIdentity(const std::string& line, std::size_t& at, FileIdentity& identity) {
    identity.known = ParseNumber(Field(line, at), identity.volume) && ParseNumber(Field(line, at), identity.file);
    return identity.known;
}

} // namespace

std::string RecordName(const std::string& scriptName) {
    return kRecordPrefix + scriptName;
}

std::string RecordText(const FileIdentity& folder, const std::vector<RecordedRun>& runs) {
    std::string text = std::string(kRecordLine) + "\nfolder " + IdentityText(folder) + "\n";
    for (const RecordedRun& run : runs) {
        text += "run " + run.tag + (run.script.known ? " " + IdentityText(run.script) : "") + "\n";
        for (const RecordedFile& file : run.data)
            text += "data " + IdentityText(file.identity) + " " + file.path + "\n";
    }
    return text + "end\n";
}

std::optional<std::vector<RecordedRun>> ParseRecord(const std::string& text, const FileIdentity& folder) {
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kRecordLine)
        return std::nullopt;
    std::size_t at = 0;
    FileIdentity recordFolder;
    if (!std::getline(lines, line) || Field(line, at) != "folder" || !ParseIdentity(line, at, recordFolder) ||
        at <= line.size() || recordFolder != folder)
        return std::nullopt;
    std::vector<RecordedRun> runs;
    while (std::getline(lines, line)) {
        at = 0;
        const std::string kind = Field(line, at);
        if (kind == "end")
            return at > line.size() && lines.peek() == std::char_traits<char>::eof() ? std::optional(runs)
                                                                                     : std::nullopt;
        if (kind == "run") {
            RecordedRun run;
            run.tag = Field(line, at);
            if (!IsRunTag(run.tag) ||
                (at <= line.size() && (!ParseIdentity(line, at, run.script) || at <= line.size())))
                return std::nullopt;
            runs.push_back(run);
            continue;
        }
        RecordedFile file;
        if (kind != "data" || runs.empty() || !ParseIdentity(line, at, file.identity) || at >= line.size())
            return std::nullopt;
        file.path = line.substr(at);
        runs.back().data.push_back(file);
    }
    return std::nullopt;
}

} // namespace DBToolsEngine
