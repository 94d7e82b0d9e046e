// UtilApi.h - export marking for the interface of VemoUtilities.dll.
#pragma once

// Only members marked VEMO_UTILITIES_API cross the module boundary; every
// other member of a class declared here is inline code of its caller.
#if defined(_WIN32)
#  if defined(VEMO_UTILITIES_BUILD)
#    define VEMO_UTILITIES_API __declspec(dllexport)
#  else
#    define VEMO_UTILITIES_API __declspec(dllimport)
#  endif
#else
#  define VEMO_UTILITIES_API __attribute__((visibility("default")))
#endif
