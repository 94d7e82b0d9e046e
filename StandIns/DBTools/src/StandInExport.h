// StandInExport.h - export marking of the stand-in tools' entry points.
#pragma once

// On Windows the module-definition file alone says what a stand-in exports
// and under which name or ordinal; marking a function dllexport as well would
// add its decorated name to the exports. ELF has no such file, and the build
// hides every symbol that is not marked.
#if defined(_WIN32)
#  define STAND_IN_EXPORT
#else
#  define STAND_IN_EXPORT __attribute__((visibility("default")))
#endif
