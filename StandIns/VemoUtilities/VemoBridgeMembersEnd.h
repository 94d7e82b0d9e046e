// VemoBridgeMembersEnd.h - undefines the row macros of VemoBridgeMembers.h
// after one of its uses. No include guard: it ends each use.
#undef VEMO_CONSTRUCTOR
#undef VEMO_DESTRUCTOR
#undef VEMO_METHOD
#undef VEMO_FUNCTION
#undef VEMO_INSTANCE
#undef VEMO_OBJECT_METHOD
#undef VEMO_OBJECT_FUNCTION
#undef VEMO_BY_HAND
