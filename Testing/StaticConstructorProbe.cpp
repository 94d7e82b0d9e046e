// StaticConstructorProbe.cpp - an object with a load-time constructor, so that
// the constructor-table check is seen to catch one. Only compiled, never
// linked: the function need not exist.
int ValueKnownAtRunTime();

int g_valueMadeAtLoad = ValueKnownAtRunTime();
