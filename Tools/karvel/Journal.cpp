// Journal.cpp - the journal's records as JSON lines, and the reload
// script's identity.
#include "Journal.h"

#include "SystemText.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

namespace KarvelHost {

namespace {

constexpr char kRun[] = "run";
constexpr char kStart[] = "start";
constexpr char kEnd[] = "end";

std::string Text(const nlohmann::json& object, const char* key) {
    auto member = object.find(key);
    if (member == object.end() || !member->is_string())
        return "";
    std::string system;
    std::string problem;
    Utf8ToSystem(member->get<std::string>(), system, problem);
    return system;
}

template <typename Number>
Number NumberOf(const nlohmann::json& object, const char* key) {
    auto member = object.find(key);
    return member != object.end() && member->is_number() ? member->get<Number>() : Number{};
}

nlohmann::ordered_json Utf8OrNull(const std::string& systemText) {
    return systemText.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(ToUtf8(systemText));
}

} // namespace

Xxh32::Xxh32() {
    XXH32_reset(&m_state, 0);
}

void Xxh32::Add(const unsigned char* data, size_t size) {
    XXH32_update(&m_state, data, size);
}

std::uint32_t Xxh32::Value() const {
    return XXH32_digest(&m_state);
}

std::optional<ScriptIdentity> IdentityOf(const std::filesystem::path& script) {
    std::ifstream file(script, std::ios::binary);
    if (!file)
        return std::nullopt;
    Xxh32 hash;
    ScriptIdentity identity;
    auto buffer = std::make_unique<unsigned char[]>(1 << 20);
    while (file) {
        file.read(reinterpret_cast<char*>(buffer.get()), 1 << 20);
        auto count = static_cast<size_t>(file.gcount());
        hash.Add(buffer.get(), count);
        identity.bytes += count;
    }
    if (file.bad())
        return std::nullopt;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash.Value()));
    identity.hash = hex;
    return identity;
}

std::string RecordLine(const JournalRecord& record) {
    nlohmann::ordered_json line;
    if (record.kind == JournalRecord::Kind::Run) {
        line["record"] = kRun;
        line["time"] = record.time;
        line["manifest"] = ToUtf8(record.manifest);
        line["shard"] = record.shard;
        line["files"] = record.files;
        return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    line["record"] = record.kind == JournalRecord::Kind::Start ? kStart : kEnd;
    line["time"] = record.time;
    line["line"] = record.line;
    line["database"] = ToUtf8(record.database);
    line["reloadDir"] = ToUtf8(record.reloadDirectory);
    line["unloadDir"] = ToUtf8(record.unloadDirectory);
    if (record.kind == JournalRecord::Kind::End) {
        const FileEnd& end = record.end;
        line["result"] = end.result;
        line["exitStatus"] = end.exitStatus;
        line["cause"] = Utf8OrNull(end.cause);
        line["seconds"] = end.seconds;
        line["reloadScript"] = Utf8OrNull(end.reloadScript);
        line["reloadScriptBytes"] = end.script ? nlohmann::ordered_json(end.script->bytes) : nlohmann::ordered_json();
        line["reloadScriptHash"] = end.script ? nlohmann::ordered_json(end.script->hash) : nlohmann::ordered_json();
        line["dataFiles"] = end.dataFiles;
        line["bytesWritten"] = end.bytesWritten;
    }
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

JournalText ParseJournal(const std::string& text, const std::string& name) {
    JournalText journal;
    size_t number = 0;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        ++number;
        std::string line = text.substr(start, end - start);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        nlohmann::json object = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
        std::string kind = object.is_object() && object.contains("record") && object["record"].is_string()
                               ? object["record"].get<std::string>()
                               : "";
        if (kind != kRun && kind != kStart && kind != kEnd) {
            journal.problem = name + ": line " + std::to_string(number) + " is not a record of a batch's journal";
            return journal;
        }
        JournalRecord record;
        record.kind = kind == kRun     ? JournalRecord::Kind::Run
                      : kind == kStart ? JournalRecord::Kind::Start
                                       : JournalRecord::Kind::End;
        record.time = Text(object, "time");
        record.manifest = Text(object, "manifest");
        record.shard = Text(object, "shard");
        record.files = NumberOf<std::size_t>(object, "files");
        record.line = NumberOf<std::size_t>(object, "line");
        record.database = Text(object, "database");
        record.reloadDirectory = Text(object, "reloadDir");
        record.unloadDirectory = Text(object, "unloadDir");
        FileEnd& fileEnd = record.end;
        fileEnd.result = Text(object, "result");
        fileEnd.exitStatus = NumberOf<int>(object, "exitStatus");
        fileEnd.cause = Text(object, "cause");
        fileEnd.seconds = NumberOf<double>(object, "seconds");
        fileEnd.reloadScript = Text(object, "reloadScript");
        std::string hash = Text(object, "reloadScriptHash");
        if (!hash.empty())
            fileEnd.script = ScriptIdentity{NumberOf<std::uint64_t>(object, "reloadScriptBytes"), hash};
        fileEnd.dataFiles = NumberOf<std::size_t>(object, "dataFiles");
        fileEnd.bytesWritten = NumberOf<std::uint64_t>(object, "bytesWritten");
        journal.records.push_back(std::move(record));
    }
    return journal;
}

bool SameFile(const JournalRecord& a, const JournalRecord& b) {
    return a.database == b.database && a.reloadDirectory == b.reloadDirectory && a.unloadDirectory == b.unloadDirectory;
}

std::string UtcNow() {
    // The batch's main thread alone writes records: gmtime's one buffer
    // is not shared.
    std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return text;
}

} // namespace KarvelHost
