// SystemCharacters_posix.cpp - on Linux texts are UTF-8, kept as they are.
#include "SystemCharacters.h"

namespace KarvelHostTesting {

SystemCharacters TheSystemCharacters() {
    return {"", "\xC3\xA9", "\xC5\x91", "", "\xC3\xA9"};
}

} // namespace KarvelHostTesting
