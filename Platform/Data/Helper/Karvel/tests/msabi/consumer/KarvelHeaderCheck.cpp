// KarvelHeaderCheck.cpp - Karvel.h compiles on its own, as C++14.
#include <Karvel/Karvel.h>
