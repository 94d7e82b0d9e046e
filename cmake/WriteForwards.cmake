# Writes the linker options that make the Microsoft-ABI face of the stand-in
# utility library pass every export of the MinGW stand-in on to it, one
# /EXPORT:name=DLL.name per line, as a response file of lld-link. (In a
# module-definition file lld-link would decorate the target's name.)
#   cmake -DOBJDUMP=<objdump> -DMODULE=<VemoUtilities.dll> -DTARGET=<dll name
#         without .dll> -DOUTPUT=<file.rsp> -P WriteForwards.cmake
include(${CMAKE_CURRENT_LIST_DIR}/ModuleTables.cmake)
pe_module_export_names(${OBJDUMP} ${MODULE} exports)
set(options "")
foreach(name ${exports})
  string(APPEND options "/EXPORT:${name}=${TARGET}.${name}\n")
endforeach()
file(WRITE ${OUTPUT} "${options}")
