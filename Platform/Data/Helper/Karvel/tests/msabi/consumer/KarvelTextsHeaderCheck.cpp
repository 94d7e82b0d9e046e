// KarvelTextsHeaderCheck.cpp - KarvelTexts.h compiles on its own, as C++14,
// with nothing of the maker's SDK on the include path, and so does a use of
// each of its functions.
#include <Karvel/KarvelTexts.h>

bool KarvelTextsHeaderCheck(const char* message, long& result) {
    return KarvelTexts::ReadUnloadResult(message, result) &&
           KarvelTexts::LineValue(message, KarvelTexts::kToolsMessageLine) == nullptr &&
           *KarvelTexts::LogNameStart(message) != KarvelTexts::kPathSeparator;
}
