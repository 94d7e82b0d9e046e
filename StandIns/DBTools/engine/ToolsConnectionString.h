// ToolsConnectionString.h - the tools' reading of a connection string.
//
// "key=value;key=value": keys in any letter case, values as written. A ";"
// inside parentheses belongs to the value, so that a group such as
// "CommLinks=tcpip(HOST=10.0.0.1;PORT=2638)" stays one parameter.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace DBToolsEngine {

class ToolsConnectionString {
public:
    // Empty when the text is not well formed: a parenthesis left open or
    // closed before it was opened, or a parameter without "=".
    static std::optional<ToolsConnectionString> Parse(const std::string& text);

    // The value of the first parameter named `key`, "" when there is none.
    std::string Value(const std::string& key) const;

private:
    struct Parameter {
        std::string key;
        std::string value;
    };
    std::vector<Parameter> m_parameters;
};

} // namespace DBToolsEngine
