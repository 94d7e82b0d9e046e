// ExportStub.cpp - the one function of the modules that stand in for a
// closed library in check-install's tests: every name their .def files
// export leads here. Only their tables are read; nothing calls it.
extern "C" void KarvelExportStub() {}
