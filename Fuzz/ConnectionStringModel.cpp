// ConnectionStringModel.cpp - the lookup step by step, over std::string.
#include "ConnectionStringModel.h"

namespace Model {

namespace {

const std::size_t kNone = std::string::npos;

// The key search and the address comparison ignore the case of ASCII
// letters, and only of those: the utility library folds no other byte.
char FoldCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameCharacter(char a, char b, bool ignoreCase) {
    return ignoreCase ? FoldCase(a) == FoldCase(b) : a == b;
}

// The offset of the first `pattern` that starts at or after `from`, or kNone.
std::size_t FindFrom(const std::string& text, const std::string& pattern, std::size_t from, bool ignoreCase) {
    for (std::size_t at = from; at + pattern.size() <= text.size(); ++at) {
        bool matches = true;
        for (std::size_t i = 0; i < pattern.size() && matches; ++i)
            matches = SameCharacter(text[at + i], pattern[i], ignoreCase);
        if (matches)
            return at;
    }
    return kNone;
}

std::size_t FindSeparator(const std::string& text, const char* separator, std::size_t from) {
    return FindFrom(text, separator, from, /*ignoreCase=*/false);
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!SameCharacter(a[i], b[i], /*ignoreCase=*/true))
            return false;
    return true;
}

// Whether counting "(" up and ")" down ever goes below zero or ends above it.
bool ParenthesesDoNotPair(const std::string& text) {
    long depth = 0;
    for (char c : text) {
        if (c == '(')
            ++depth;
        if (c == ')')
            --depth;
        if (depth < 0)
            return true;
    }
    return depth > 0;
}

// `count` characters from `start`, cut at the end of the text; "" when
// `start` is not inside the text.
std::string Part(const std::string& text, std::size_t start, std::size_t count) {
    if (start >= text.size() || count == 0)
        return "";
    return text.substr(start, count);
}

} // namespace

Lookup LookUp(const std::string& connectionString, const std::string& key, bool verifyAnswer) {
    const std::string& text = connectionString;
    Lookup answer;

    // Find an occurrence of the key that stands at the start of the text or
    // after a space, ";" or "'", and that an "=" follows at once.
    std::size_t searchPosition = 0;
    for (;;) {
        std::size_t keyOffset = FindFrom(text, key, searchPosition, /*ignoreCase=*/true);
        if (keyOffset == kNone)
            return answer;
        searchPosition = keyOffset + key.size();
        if (keyOffset > 0) {
            char before = text[keyOffset - 1];
            if (before != ' ' && before != ';' && before != '\'')
                continue;
        }
        if (searchPosition < text.size() && text[searchPosition] == '=')
            break;
    }
    std::size_t valueStart = searchPosition + 1;

    // Where the value ends. kNone while no rule has decided yet.
    std::size_t valueEnd = kNone;
    std::size_t semicolon = FindSeparator(text, ";", valueStart);
    if (semicolon != kNone) {
        std::size_t open = FindSeparator(text, "(", valueStart);
        if (open == kNone || open > semicolon) {
            valueEnd = semicolon;
        } else {
            std::size_t close = FindSeparator(text, ")", open);
            if (close == kNone) {
                answer.unclosedGroupReported = true;
                if (!verifyAnswer)
                    return answer;
                // Told to go on, the lookup would search from offset -1,
                // which the rules leave open. The library reads an unclosed
                // group as no group: the value ends at the first ";".
                valueEnd = semicolon;
            } else {
                std::size_t afterGroup = FindSeparator(text, ";", close);
                if (afterGroup != kNone) {
                    valueEnd = afterGroup;
                } else {
                    std::size_t quote = FindSeparator(text, "'", close);
                    if (quote != kNone)
                        valueEnd = quote;
                }
            }
        }
    }
    if (valueEnd == kNone) {
        std::size_t quote = FindSeparator(text, "'", valueStart);
        valueEnd = quote != kNone ? quote : text.size();
    }

    answer.value = Part(text, valueStart, valueEnd - valueStart);
    return answer;
}

UnloadConnection BuildUnloadConnection(const std::string& connectionString, const std::string& databasePath,
                                       const std::string& thisMachine, const std::string& pathMachine,
                                       bool verifyAnswer) {
    UnloadConnection result;
    auto value = [&](const char* key) {
        Lookup lookup = LookUp(connectionString, key, verifyAnswer);
        if (lookup.unclosedGroupReported)
            ++result.unclosedGroupReports;
        return lookup.value;
    };
    // In the order the library looks them up, which the reports follow.
    std::string uid = value("UID");
    std::string pwd = value("PWD");
    std::string dbf = value("DBF");
    std::string commLinks = value("CommLinks");
    std::string serverName = value("ServerName");
    std::string eng = value("ENG");
    std::string dbn = value("DBN");

    if (!EqualIgnoringCase(pathMachine, thisMachine)) {
        if (databasePath.find(';') != std::string::npos) {
            result.refusal = Refusal::PathWithSemicolon;
            return result;
        }
        if (ParenthesesDoNotPair(databasePath)) {
            result.refusal = Refusal::PathWithUnpairedParenthesis;
            return result;
        }
        dbf = databasePath;
    }

    if (!eng.empty())
        result.text = "UID=" + uid + ";PWD=" + pwd + ";DBF=" + dbf + ";ENG=" + eng + ";DBN=" + dbn;
    else
        result.text = "UID=" + uid + ";PWD=" + pwd + ";DBF=" + dbf + ";CommLinks=" + commLinks +
                      ";ServerName=" + serverName + ";DBN=" + dbn;
    return result;
}

} // namespace Model
