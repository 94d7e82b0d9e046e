// unload_connection_string.cpp - fuzz target: whatever the caller's
// connection string and database path, the connection string that DBUnload
// gets has exactly the keys of its form, in their order, and the password
// stands in its own slot and nowhere else: not in another slot, not in
// another text of the unload record, not in a diagnostic, not in the status,
// not even when the tools' messages echo it back.
// This target knows no lookup rules; it plants a password that only the
// "PWD" slot may carry.
//
// Input: one byte of options, one byte with the allocation of the call that
// fails (0: none), then up to four texts separated by NUL bytes: the head and
// the tail of the connection string, the database path, and a text whose
// first byte places the password at the cut of an echo (below).
// Options: bit 0: Ops::Verify answers true; bit 1: the database path lies on
// another machine; bit 2: a space stands before "PWD=" where a ";" belongs,
// so that the value before it runs on over the password; bit 3: DBUnload
// echoes the connection string in its messages; bit 4: DBUnload then fails.
// The connection string is head + ";PWD=" (or " PWD=") + secret + ";" +
// tail, where the secret is made of bytes that the texts are cleared of. The
// head is also cleared of "(", and both of "pwd" in any case: then no value
// can reach across the secret, and the first qualifying "PWD" is the planted
// one, whose value the library passes to the tools. Since no text holds the
// secret's bytes, any of them in what the library gives back is a piece of
// the password.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "FuzzUnload.h"

namespace {

const std::string kSecret = "\x02Pa55w0rd\x03";
constexpr char kOtherMachine[] = "10.0.0.2";
constexpr char kPathWithSemicolon[] = "The database path holds a \";\" and cannot be passed to the database tools.";
constexpr char kPathWithUnpairedParenthesis[] =
    "The database path holds a \"(\" or \")\" without its pair and cannot be passed to the database tools.";
constexpr char kOutOfMemory[] = "There was not enough memory to prepare the unload.";
constexpr char kCallBackLine[] = "Sybase error during dbunload file update: ";
// What the library keeps of a tools message: this many characters.
constexpr std::size_t kKeptMessageLength = 1023;

// The secret's first and last bytes, which no text of the input holds.
const std::string kSecretBytes = kSecret.substr(0, 1) + kSecret.substr(kSecret.size() - 1);

bool IsSecretByte(char c) {
    return kSecretBytes.find(c) != std::string::npos;
}

bool IsLetter(char c, char lower) {
    return c == lower || c == lower - 'a' + 'A';
}

// The text without the secret's own bytes, with no "(" when `parentheses` is
// false, and with the "w" of every "pwd" (in any case) turned into "_".
std::string Cleared(const std::string& text, bool parentheses) {
    std::string cleared;
    for (char c : text)
        if (!IsSecretByte(c) && (parentheses || c != '('))
            cleared += c;
    for (std::size_t i = 0; i + 2 < cleared.size(); ++i)
        if (IsLetter(cleared[i], 'p') && IsLetter(cleared[i + 1], 'w') && IsLetter(cleared[i + 2], 'd'))
            cleared[i + 1] = '_';
    return cleared;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Whether `rest` is the part of an unload connection string behind the
// password: ";DBF=" and the keys of one of the two forms, each value a
// piece of the connection string (the DBF value: `databasePath` itself when
// it lies on another machine), a non-empty one for "ENG".
class TailMatcher {
public:
    TailMatcher(const std::string& rest, const std::string& connectionString, const std::string& databasePath,
                bool otherMachine)
        : m_rest(rest), m_connectionString(connectionString), m_databasePath(databasePath),
          m_otherMachine(otherMachine) {}

    bool Matches() {
        static const std::vector<std::string> kEngineForm = {";DBF=", ";ENG=", ";DBN="};
        static const std::vector<std::string> kServerForm = {";DBF=", ";CommLinks=", ";ServerName=", ";DBN="};
        return Match(kEngineForm, 0, 0) || Match(kServerForm, 0, 0);
    }

private:
    bool IsValue(const std::string& key, const std::string& value) const {
        if (key == ";DBF=" && m_otherMachine)
            return value == m_databasePath;
        if (key == ";ENG=" && value.empty())
            return false;
        return Contains(m_connectionString, value);
    }

    // Whether the keys of `form` from `field` on match `m_rest` from `position`.
    bool Match(const std::vector<std::string>& form, std::size_t field, std::size_t position) {
        if (field == form.size())
            return position == m_rest.size();
        const std::string& key = form[field];
        if (m_rest.compare(position, key.size(), key) != 0)
            return false;
        auto memo = m_tried.find({&form, field, position});
        if (memo != m_tried.end())
            return memo->second;
        std::size_t valueStart = position + key.size();
        bool matched = false;
        if (field + 1 == form.size()) {
            matched = IsValue(key, m_rest.substr(valueStart));
        } else {
            const std::string& nextKey = form[field + 1];
            for (std::size_t end = m_rest.find(nextKey, valueStart); end != std::string::npos && !matched;
                 end = m_rest.find(nextKey, end + 1))
                matched = IsValue(key, m_rest.substr(valueStart, end - valueStart)) && Match(form, field + 1, end);
        }
        m_tried[{&form, field, position}] = matched;
        return matched;
    }

    struct Attempt {
        const std::vector<std::string>* form;
        std::size_t field;
        std::size_t position;
        bool operator<(const Attempt& other) const {
            return std::make_tuple(form, field, position) < std::make_tuple(other.form, other.field, other.position);
        }
    };

    const std::string& m_rest;
    const std::string& m_connectionString;
    const std::string& m_databasePath;
    bool m_otherMachine;
    std::map<Attempt, bool> m_tried;
};

void CheckConnection(const std::string& connection, const std::string& connectionString,
                     const std::string& databasePath, bool otherMachine) {
    std::size_t secret = connection.find(kSecret);
    Fuzz::Check(secret != std::string::npos, "the password is missing from the connection string");
    Fuzz::Check(connection.find(kSecret, secret + 1) == std::string::npos, "the password stands in two places");
    Fuzz::Check(connection.compare(0, 4, "UID=") == 0, "the connection string does not start with UID=");
    const std::string pwdKey = ";PWD=";
    Fuzz::Check(secret >= 4 + pwdKey.size() && connection.compare(secret - pwdKey.size(), pwdKey.size(), pwdKey) == 0,
                "the password is not in the PWD slot");
    std::string uid = connection.substr(4, secret - pwdKey.size() - 4);
    Fuzz::Check(Contains(connectionString, uid), "the UID value is no piece of the connection string");
    std::string rest = connection.substr(secret + kSecret.size());
    Fuzz::Check(TailMatcher(rest, connectionString, databasePath, otherMachine).Matches(),
                "the keys after the password are not those of a form, or a value is no piece of the input");
}

void CheckNoSecret(const std::string& text, const char* where) {
    if (text.find_first_of(kSecretBytes) != std::string::npos)
        Fuzz::Fail(std::string("the password or a piece of it is in ") + where + ": \"" + Fuzz::Escape(text) + "\"");
}

// What the library must keep of a tools message: its first characters, as
// many as the room holds, with the password masked: "****" where it stands
// whole, as many "*" as it kept where the cut goes through it. The messages
// echo the connection string, which holds the password once.
std::string Kept(const std::string& message) {
    std::string kept = message.substr(0, kKeptMessageLength);
    const std::size_t at = kept.find(kSecret.substr(0, 1));
    if (at == std::string::npos)
        return kept;
    if (kept.size() - at >= kSecret.size())
        return kept.replace(at, kSecret.size(), "****");
    return kept.replace(at, std::string::npos, kept.size() - at, '*');
}

// The tools' echoes of the connection string: whole, and behind a filler
// that puts the first occurrence of the password `shift` characters before
// the cut of what the library keeps, when the connection string is short
// enough for that.
std::vector<std::string> Echoes(const std::string& connectionString, unsigned char shift) {
    std::size_t secretAt = connectionString.find(kSecret);
    std::size_t start = kKeptMessageLength - shift % (kSecret.size() + 1);
    std::size_t filler = start > secretAt ? start - secretAt : 0;
    return {"cannot connect with " + connectionString, std::string(filler, '.') + connectionString};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    FuzzUnload::Settings settings;
    settings.verifyAnswer = (data[0] & 0x01) != 0;
    bool otherMachine = (data[0] & 0x02) != 0;
    if (otherMachine)
        settings.pathMachine = kOtherMachine;
    bool afterSpace = (data[0] & 0x04) != 0;
    bool echoes = (data[0] & 0x08) != 0;
    settings.failAllocation = data[1];
    std::vector<std::string> texts = Fuzz::SplitTexts(data + 2, size - 2, 4);
    std::string connectionString = Cleared(texts[0], /*parentheses=*/false) + (afterSpace ? " PWD=" : ";PWD=") +
                                   kSecret + ";" + Cleared(texts[1], /*parentheses=*/true);
    std::string databasePath = Cleared(texts[2], /*parentheses=*/true);
    if (echoes) {
        settings.unloadMessages = Echoes(connectionString, texts[3].empty() ? 0 : texts[3][0]);
        settings.unloadResult = (data[0] & 0x10) != 0 ? 1 : 0;
    }

    Testing::Outcome run = FuzzUnload::Unload(connectionString, databasePath, settings);

    CheckNoSecret(run.message, "the status message");
    for (const Testing::Attribute& attribute : run.attributes)
        CheckNoSecret(attribute.value, "a status attribute");
    for (const VemoStandIn::RecordedDiagnostic& d : run.diagnostics) {
        CheckNoSecret(d.message, "a diagnostic");
        CheckNoSecret(d.function, "a diagnostic's function");
        CheckNoSecret(d.signature, "a diagnostic's signature");
        CheckNoSecret(d.file, "a diagnostic's file");
    }

    if (run.unloadReached) {
        // With a space before "PWD=", the value before it holds the
        // password as well, so only its own slot is checked.
        const std::string& connection = *run.unload.connectionString;
        if (afterSpace)
            Fuzz::Check(Contains(connection, ";PWD=" + kSecret + ";"), "the password is not in the PWD slot");
        else
            CheckConnection(connection, connectionString, databasePath, otherMachine);
        for (const std::optional<std::string>* text :
             {&run.unload.reserved6, &run.unload.unloadDirectory, &run.unload.reloadFileName})
            CheckNoSecret(text->value_or(""), "another text of the unload record");
        // Each echo is kept, and logged, with the password masked and no
        // more; a failed allocation may leave a log line unformatted.
        if (echoes && settings.failAllocation == 0) {
            std::vector<std::string> lines;
            for (const VemoStandIn::RecordedDiagnostic& d : run.diagnostics)
                if (d.function == "ErrorCallBack")
                    lines.push_back(d.message);
            Fuzz::CheckEqual(static_cast<long>(lines.size()), static_cast<long>(settings.unloadMessages.size()),
                             "log lines of the tools' messages");
            for (std::size_t i = 0; i < lines.size(); ++i)
                Fuzz::CheckEqual(lines[i], kCallBackLine + Kept(settings.unloadMessages[i]),
                                 "the log line of a tools message");
            if (settings.unloadResult != 0) {
                Fuzz::CheckEqual(static_cast<long>(run.attributes.size()), 1, "attributes of the failed unload");
                Fuzz::CheckEqual(run.attributes[0].value, Kept(settings.unloadMessages.back()),
                                 "the kept message of the failed unload");
            }
        }
        return 0;
    }

    // Without DBUnload the unload must have been refused for a reason the
    // input gave: a ";" or parentheses that do not pair up in a path from
    // another machine, or no memory.
    Fuzz::CheckEqual(run.code, -14301, "status code of an unload that never reached DBUnload");
    bool semicolonRefusable = otherMachine && Contains(databasePath, ";");
    bool parenthesisRefusable = otherMachine && (Contains(databasePath, "(") || Contains(databasePath, ")"));
    Fuzz::Check(semicolonRefusable || parenthesisRefusable || settings.failAllocation != 0, "DBUnload was not called");
    if (run.toolsCalls.empty()) {
        Fuzz::CheckEqual(static_cast<long>(run.attributes.size()), 1, "attributes of the refused unload");
        const std::string& reason = run.attributes[0].value;
        Fuzz::Check((semicolonRefusable && reason == kPathWithSemicolon) ||
                        (parenthesisRefusable && !semicolonRefusable && reason == kPathWithUnpairedParenthesis) ||
                        (settings.failAllocation != 0 && reason == kOutOfMemory),
                    "the refused unload gives another reason than the input does");
    }
    return 0;
}
