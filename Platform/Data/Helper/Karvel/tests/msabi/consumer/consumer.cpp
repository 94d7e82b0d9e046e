// consumer.cpp - a host's smallest use of the installed Karvel package.
#include <Karvel/Karvel.h>

#include <windows.h>

extern "C" void __cdecl ConsumerEntry() {
    Util::Status status = Karvel::RenamePreSA10TransactionLog("C:\\data\\books.db");
    ExitProcess(status.GetCode() == 0 ? 0 : 1);
}
