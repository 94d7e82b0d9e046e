// ToolsConnectionString.cpp - the tools' reading of a connection string.
#include "ToolsConnectionString.h"

#include <cctype>

namespace DBToolsEngine {
namespace {

// Strips spaces and tabs at both ends only. A text made of nothing else answers "" early, because
// `substr` would throw if it were given `npos` as its start.
std::string Trimmed(const std::string& text) {
    std::string::size_type first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    std::string::size_type last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Letter case is ignored one byte at a time. The cast to unsigned char is needed because `tolower`
// is undefined for negative values, which a plain char above 0x7F may hold.
bool SameKey(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::string::size_type i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Splits at the ";" that stand outside parentheses; empty when the
// parentheses do not pair up.
std::optional<std::vector<std::string>> SplitParameters(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    for (char c : text) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // Fails at the first ")" that has no open partner, so "a)(b" is refused although its
            // counts match.
            if (--depth < 0)
                return std::nullopt;
        } else if (c == ';' && depth == 0) {
            parts.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    if (depth != 0)
        return std::nullopt;
    // The last part has no ";" after it, so it is added here; an empty text thus gives one empty
    // part.
    parts.push_back(current);
    return parts;
}

} // namespace

std::optional<ToolsConnectionString> ToolsConnectionString::Parse(const std::string& text) {
    std::optional<std::vector<std::string>> parts = SplitParameters(text);
    if (!parts)
        return std::nullopt;
    ToolsConnectionString result;
    for (const std::string& part : *parts) {
        // Blank parts are skipped, so "a=1;;b=2;" gives two parameters.
        if (Trimmed(part).empty())
            continue;
        std::string::size_type equals = part.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        // Only the first "=" divides key from value: "CommLinks=tcpip(HOST=x)" gives the value
        // "tcpip(HOST=x)". The key is trimmed, but the value keeps its spaces.
        result.m_parameters.push_back({Trimmed(part.substr(0, equals)), part.substr(equals + 1)});
    }
    return result;
}

// A missing key and a key with an empty value both answer "", so a caller cannot tell them apart.
std::string ToolsConnectionString::Value(const std::string& key) const {
    for (const Parameter& parameter : m_parameters)
        if (SameKey(parameter.key, key))
            return parameter.value;
    return "";
}

} // namespace DBToolsEngine
