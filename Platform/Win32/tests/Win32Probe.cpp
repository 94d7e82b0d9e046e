// Win32Probe.cpp - a module for the loader tests: one stdcall export.
#include "Win32.h"

#if defined(_WIN32)
#  define PROBE_EXPORT
#else
#  define PROBE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" PROBE_EXPORT int WINAPI Probe(int value) {
    return value * 2 + 1;
}
