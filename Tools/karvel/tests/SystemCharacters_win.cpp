// SystemCharacters_win.cpp - on Windows texts are in the ANSI code page;
// the cases are written for Western European Windows, code page 1252,
// which holds "é" and not "ő".
#include "SystemCharacters.h"

#include <windows.h>

namespace KarvelHostTesting {

SystemCharacters TheSystemCharacters() {
    if (GetACP() != 1252)
        return {"the ANSI code page is " + std::to_string(GetACP()) + ", not 1252", "", "", "", ""};
    return {"", "\xE9", "", "its character 11, U+0151, is not in the ANSI code page 1252", "\x82"};
}

} // namespace KarvelHostTesting
