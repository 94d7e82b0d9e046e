// SystemCharacters.h - what the system's code page makes of a few
// characters, for the tests of texts that editors write.
#pragma once

#include <string>

namespace KarvelHostTesting {

struct SystemCharacters {
    // Why the cases with characters beyond ASCII cannot run here; empty when
    // they can.
    std::string skipReason;
    // "é" (U+00E9) in the system's code page.
    std::string eAcute;
    // "ő" (U+0151) as the system keeps it, and the start of the problem that
    // refuses it, empty where the code page holds it.
    std::string oDoubleAcute;
    std::string oDoubleAcuteProblem;
    // "é" as a console of code page 437 (the OEM code page of Western
    // European Windows) reads it.
    std::string eAcuteInCodePage437;
};

SystemCharacters TheSystemCharacters();

} // namespace KarvelHostTesting
