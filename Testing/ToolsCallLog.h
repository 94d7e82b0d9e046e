// ToolsCallLog.h - readers of the stand-in tools' call log, for the library's tests.
#pragma once

#include "DBToolsScript.h"

#include <vector>

namespace Testing {

// The entry points reached so far, oldest first.
inline std::vector<DBToolsScript::Entry> ToolsCalls() {
    std::vector<DBToolsScript::Entry> entries;
    for (int i = 0; i < DBToolsScript::GetCallCount(); ++i)
        entries.push_back(DBToolsScript::GetCall(i).entry);
    return entries;
}

// The index of the first call of `entry`, or -1.
inline int FindCall(DBToolsScript::Entry entry) {
    for (int i = 0; i < DBToolsScript::GetCallCount(); ++i)
        if (DBToolsScript::GetCall(i).entry == entry)
            return i;
    return -1;
}

} // namespace Testing
