// KarvelHeaderCheck.cpp - Karvel.h compiles on its own, as C++14, and so
// does a use of each of its macros.
#include <Karvel/Karvel.h>

struct KarvelHeaderCheck {
    KARVEL_DEPRECATED static void Old();
};
