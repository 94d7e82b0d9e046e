// CallStatus.h - the status that one of the library's operations returned,
// read out whole into the program's own strings, so that nothing of the
// utility library's objects outlives the call.
#pragma once

#include <string>
#include <vector>

namespace KarvelHost {

struct StatusAttribute {
    std::string name;
    bool isText = false;
    short number = 0; // a number attribute's
    std::string text; // a text attribute's
};

struct CallStatus {
    // False when the call returned no status: the library ran out of memory
    // and let std::bad_alloc out, which the bridge answered instead.
    bool returned = true;
    long code = 0;
    std::string message;
    std::vector<StatusAttribute> attributes; // in the order they were first set

    bool Succeeded() const { return returned && code == 0; }

    // The attribute with this exact name, or null.
    const StatusAttribute* Find(const std::string& name) const {
        for (const StatusAttribute& attribute : attributes) {
            if (attribute.name == name)
                return &attribute;
        }
        return nullptr;
    }
};

} // namespace KarvelHost
