// consumer.cpp - a host's smallest use of the installed Karvel package. The
// host has included the maker's own utility headers before Karvel's, as a
// host of the utility library does: Karvel.h must reuse them, not bring its
// own copies.
#include "Status.h"
#include "TString.h"

#include <Karvel/Karvel.h>

#include <windows.h>

extern "C" void __cdecl ConsumerEntry() {
    Util::Status status = Karvel::RenamePreSA10TransactionLog("C:\\data\\books.db");
    ExitProcess(status.GetCode() == 0 ? 0 : 1);
}
