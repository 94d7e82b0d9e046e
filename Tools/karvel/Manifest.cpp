// Manifest.cpp - reading a manifest, tab-separated or as JSON lines, and the
// shard that each of its files falls in.
#include "Manifest.h"

#include "BatchSystem.h"
#include "SystemText.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string_view>
#include <utility>

namespace KarvelHost {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

struct Column {
    const char* name;
    std::string ManifestEntry::*field;
    bool required;
};

// The columns as data: the header's names, the JSON members and the
// entry's fields are one list.
const Column kColumns[] = {
    {kDatabaseColumn, &ManifestEntry::databaseBytes, true},
    {kReloadDirectoryColumn, &ManifestEntry::reloadDirectory, true},
    {kUnloadDirectoryColumn, &ManifestEntry::unloadDirectory, true},
    {kConnectionFileColumn, &ManifestEntry::connectionFile, false},
};

std::string LineProblem(size_t line, const std::string& why) {
    return "line " + std::to_string(line) + ": " + why;
}

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1)
        fields.push_back(line.substr(start, at - start));
    fields.push_back(line.substr(start));
    return fields;
}

bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// The lines of the text, each with its number, its line break left out.
std::vector<std::pair<size_t, std::string>> Lines(std::string_view text) {
    if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark)
        text.remove_prefix(kUtf8Mark.size());
    std::vector<std::pair<size_t, std::string>> lines;
    size_t number = 0;
    for (const std::string& line : Split(std::string(text), '\n')) {
        ++number;
        std::string kept = !line.empty() && line.back() == '\r' ? line.substr(0, line.size() - 1) : line;
        if (!IsBlank(kept))
            lines.emplace_back(number, std::move(kept));
    }
    return lines;
}

// The entry's texts in the system's code page, and none of its paths empty;
// "" when they are, else why not.
std::string Complete(ManifestEntry& entry) {
    for (const Column& column : kColumns) {
        std::string& value = entry.*column.field;
        if (column.required && value.empty())
            return std::string(column.name) + " is empty";
        std::string system;
        std::string problem;
        if (!Utf8ToSystem(value, system, problem))
            return std::string(column.name) + ": " + problem;
        if (column.field == &ManifestEntry::databaseBytes)
            entry.database = system;
        else
            value = system;
    }
    return "";
}

Manifest Refused(std::string problem) {
    Manifest manifest;
    manifest.problem = std::move(problem);
    return manifest;
}

Manifest ParseTsv(const std::vector<std::pair<size_t, std::string>>& lines) {
    Manifest manifest;
    auto body = lines.begin();
    while (body != lines.end() && body->second.front() == '#')
        ++body;
    if (body == lines.end())
        return Refused("no header line: the first line names the columns, tab-separated: database, reloadDir, "
                       "unloadDir and, if wanted, connectionFile");
    std::vector<std::string> header = Split(body->second, '\t');
    std::map<std::string, size_t> places;
    for (size_t i = 0; i < header.size(); ++i) {
        const std::string& name = header[i];
        bool known = false;
        for (const Column& column : kColumns)
            known = known || name == column.name;
        if (!known)
            return Refused(LineProblem(body->first, "unknown column \"" + name + "\""));
        if (!places.emplace(name, i).second)
            return Refused(LineProblem(body->first, "column \"" + name + "\" given twice"));
    }
    for (const Column& column : kColumns) {
        if (column.required && places.count(column.name) == 0)
            return Refused(LineProblem(body->first, std::string("no column \"") + column.name + "\""));
    }
    for (++body; body != lines.end(); ++body) {
        if (body->second.front() == '#')
            continue;
        std::vector<std::string> fields = Split(body->second, '\t');
        if (fields.size() != header.size())
            return Refused(LineProblem(body->first, std::to_string(fields.size()) + " fields, where the header names " +
                                                        std::to_string(header.size()) + " columns"));
        ManifestEntry entry;
        entry.line = body->first;
        for (const Column& column : kColumns) {
            auto place = places.find(column.name);
            if (place != places.end())
                entry.*column.field = fields[place->second];
        }
        std::string problem = Complete(entry);
        if (!problem.empty())
            return Refused(LineProblem(entry.line, problem));
        manifest.entries.push_back(std::move(entry));
    }
    return manifest;
}

Manifest ParseJsonLines(const std::vector<std::pair<size_t, std::string>>& lines) {
    Manifest manifest;
    for (const auto& [number, line] : lines) {
        nlohmann::json object = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
        if (!object.is_object())
            return Refused(LineProblem(number, "not a JSON object"));
        ManifestEntry entry;
        entry.line = number;
        for (auto member = object.begin(); member != object.end(); ++member) {
            const Column* found = nullptr;
            for (const Column& column : kColumns)
                found = member.key() == column.name ? &column : found;
            if (!found)
                return Refused(LineProblem(number, "unknown member \"" + member.key() + "\""));
            if (!member->is_string())
                return Refused(LineProblem(number, member.key() + " is not a string"));
            entry.*found->field = member->get<std::string>();
        }
        for (const Column& column : kColumns) {
            if (column.required && !object.contains(column.name))
                return Refused(LineProblem(number, std::string("no member \"") + column.name + "\""));
        }
        std::string problem = Complete(entry);
        if (!problem.empty())
            return Refused(LineProblem(number, problem));
        manifest.entries.push_back(std::move(entry));
    }
    return manifest;
}

// A folder that two lines name. One line may name one folder for both: the
// unload writes its script and its data files side by side there.
std::string SharedFolderProblem(const std::vector<ManifestEntry>& entries) {
    std::map<std::string, size_t> lineOf;
    for (const ManifestEntry& entry : entries) {
        std::string reload = FolderKey(ToolsPath(entry.reloadDirectory));
        std::string unload = FolderKey(ToolsPath(entry.unloadDirectory));
        for (const std::string* key : {&reload, &unload}) {
            if (key == &unload && unload == reload)
                continue;
            auto [earlier, added] = lineOf.emplace(*key, entry.line);
            if (!added) {
                const std::string& folder = key == &reload ? entry.reloadDirectory : entry.unloadDirectory;
                return LineProblem(entry.line, "the folder " + folder + " is line " + std::to_string(earlier->second) +
                                                   "'s too: two unloads into one folder would take each other's files");
            }
        }
    }
    return "";
}

} // namespace

Manifest ParseManifest(const std::string& text, ManifestFormat format) {
    std::vector<std::pair<size_t, std::string>> lines = Lines(text);
    Manifest manifest = format == ManifestFormat::Tsv ? ParseTsv(lines) : ParseJsonLines(lines);
    if (!manifest.problem.empty())
        return manifest;
    std::string shared = SharedFolderProblem(manifest.entries);
    if (!shared.empty())
        return Refused(shared);
    return manifest;
}

std::uint64_t Fnv1a64(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

unsigned ShardOf(const ManifestEntry& entry, unsigned shardCount) {
    return static_cast<unsigned>(Fnv1a64(entry.databaseBytes) % shardCount);
}

} // namespace KarvelHost
