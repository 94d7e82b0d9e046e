// StaticConstructorProbe.cpp - an object with a load-time constructor, so that
// the constructor-table check is seen to catch one.
#include <string>

std::string g_textMadeAtLoad = std::string(40, 'x');
