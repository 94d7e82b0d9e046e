# Builds Karvel.dll against utility headers that make every choice the
# interface leaves open the other way (Platform/Util/OpenChoices.txt), made
# here from the tree's own, and fails unless the library compiles against
# them and imports exactly the names that those choices give: the names of
# MicrosoftNames.txt with every line of OpenChoices.txt applied, the first
# of two ways of one part. The maker's VemoUtilities.lib is made from those
# names.
#   cmake -DSOURCE=<tree> -DWORK=<scratch dir> -DBUILD_TYPE=<type> -DGENERATOR=<generator>
#         -DDLLTOOL=<llvm-dlltool> -DOBJDUMP=<objdump for PE> -P CheckOtherHeaders.cmake
file(REMOVE_RECURSE ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/RunChecked.cmake)
set(util ${SOURCE}/Platform/Util)
set(headers ${WORK}/headers)
file(GLOB originals ${util}/*.h)
file(COPY ${originals} DESTINATION ${headers})
file(WRITE ${headers}/UtilApi.h "#pragma once\n#define VEMO_UTILITIES_API __declspec(dllimport)\n")

# other_way(<header> <text> <replacement>): the header with every <text>
# replaced; a text that is not there fails the script, so that a change of
# the tree's headers is seen here.
function(other_way header text replacement)
  file(READ ${headers}/${header} content)
  string(FIND "${content}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${header} no longer holds: ${text}")
  endif()
  string(REPLACE "${text}" "${replacement}" content "${content}")
  file(WRITE ${headers}/${header} "${content}")
endfunction()

other_way(Status.h "class Status {" "struct Status {")
other_way(Status.h "VEMO_UTILITIES_API ~Status();" "VEMO_UTILITIES_API virtual ~Status();")
other_way(Status.h "static const Status& GetSucceeded();" "static Status GetSucceeded();")
other_way(Ops.h "class Ops {" "struct Ops {")
other_way(Ops.h "[[nodiscard]] VEMO_UTILITIES_API bool Verify(bool condition, const char* expression, const char* file, long line,"
                "VEMO_UTILITIES_API int Verify(bool condition, const char* expression, const char* file, int line,")
other_way(Ops.h "AssertFunctor(Ops& ops, const char* file, long line," "AssertFunctor(Ops* ops, const char* file, int line,")
other_way(Ops.h "VEMO_UTILITIES_API ~AssertFunctor();" "VEMO_UTILITIES_API virtual ~AssertFunctor();")
other_way(Ops.h "VEMO_UTILITIES_API bool ProcessAssertMessage(bool failed, const char*& format);"
                "VEMO_UTILITIES_API void ProcessAssertMessage(bool failed, const char* const& format);")
other_way(Ops.h "MessageFunctor(Ops& ops, Level level, EventType eventType, const char* file, long line,"
                "MessageFunctor(Ops* ops, Level level, EventType eventType, const char* file, int line,")
other_way(Ops.h "VEMO_UTILITIES_API ~MessageFunctor();" "VEMO_UTILITIES_API virtual ~MessageFunctor();")
other_way(Ops.h "void operator()(const char* format, ...) const;" "void operator()(const char* format, ...);")
other_way(Ops.h "VEMO_UTILITIES_API Ops& GetOps();" "VEMO_UTILITIES_API Ops* GetOps();")
other_way(Ops.h "struct SourceContext {" "class SourceContext {\npublic:")
other_way(Ops.h "VEMO_UTILITIES_API ~LocalOps();" "VEMO_UTILITIES_API virtual ~LocalOps();")
other_way(Ops.h "[[nodiscard]] VEMO_UTILITIES_API Status ReportStatus(const Status& status, long line);"
                "VEMO_UTILITIES_API const Status& ReportStatus(const Status& status, int line);")
other_way(StringFunctions.h "VEMO_UTILITIES_API const char* FindString(" "VEMO_UTILITIES_API char* FindString(")
other_way(StringFunctions.h "VEMO_UTILITIES_API const char* ReverseFindCharacter(const char* text, char character,"
                            "VEMO_UTILITIES_API char* ReverseFindCharacter(const char* text, int character,")
other_way(StringFunctions.h "VEMO_UTILITIES_API StringCompareResult CompareStrings(" "VEMO_UTILITIES_API int CompareStrings(")
other_way(MemoryManager.h "class IMemoryManager {" "struct IMemoryManager {")
other_way(MemoryManager.h "VEMO_UTILITIES_API IMemoryManager& GetMemoryManager();"
                          "VEMO_UTILITIES_API IMemoryManager* GetMemoryManager();")
other_way(MemoryManager.h "TStringAllocatorMemAllocate(unsigned long& size);" "TStringAllocatorMemAllocate(unsigned int& size);")
other_way(MemoryManager.h "TStringAllocatorMemRelease(void* block, unsigned long size);"
                          "TStringAllocatorMemRelease(void* block, unsigned int size);")
other_way(TString.h "template <typename Char>\nclass TStringAllocator;" "template <typename Char>\nstruct TStringAllocator;")
other_way(TString.h "template <>\nclass TStringAllocator<char> {" "template <>\nstruct TStringAllocator<char> {")
other_way(TString.h "template <typename Char = char, typename Allocator = TStringAllocator<Char>>\nclass TString {"
                    "template <typename Char, typename Allocator>\nstruct TString {")
other_way(TString.h "TString<>" "TString<char, TStringAllocator<char>>")
other_way(TString.h "unsigned long size = (Larger(n, 1) + 21) & ~1ul;" "unsigned int size = (Larger(n, 1) + 21) & ~1u;")
other_way(TString.h "unsigned long size = Larger(" "unsigned int size = Larger(")
other_way(TString.h "GetMemoryManager()." "GetMemoryManager()->")
other_way(MachineAddress.h "VEMO_UTILITIES_API TString<> GetMachineIPAddress();"
                           "VEMO_UTILITIES_API TString<char, TStringAllocator<char>> GetMachineIPAddress();")
other_way(MachineAddress.h "VEMO_UTILITIES_API ~FilePath();" "VEMO_UTILITIES_API virtual ~FilePath();")
other_way(MachineAddress.h "VEMO_UTILITIES_API Util::TString<> GetMachineIPAddress() const;"
                           "VEMO_UTILITIES_API Util::TString<char, Util::TStringAllocator<char>> GetMachineIPAddress();")
other_way(AsynchronousOperation.h "class UpdateCallback;" "struct UpdateCallback;")
other_way(AsynchronousOperation.h "class WorkerCommand {" "struct WorkerCommand {")
other_way(AsynchronousOperation.h "explicit AsynchronousOperation(unsigned long value);"
                                  "explicit AsynchronousOperation(unsigned int value);")
other_way(AsynchronousOperation.h "VEMO_UTILITIES_API ~AsynchronousOperation();"
                                  "VEMO_UTILITIES_API virtual ~AsynchronousOperation();")
other_way(AsynchronousOperation.h "    VEMO_UTILITIES_API long DoExecute(WorkerCommand* command, UpdateCallback* callback);"
                                  "protected:\n    VEMO_UTILITIES_API long DoExecute(WorkerCommand* command, UpdateCallback* callback);\n\nprivate:")

# The names those headers give, as the list of choices makes them.
file(STRINGS ${util}/MicrosoftNames.txt name_lines REGEX "^[^#]")
file(STRINGS ${util}/OpenChoices.txt choice_lines REGEX "^[^#]")
set(expected "")
set(def "LIBRARY VemoUtilities.dll\nEXPORTS\n")
foreach(line IN LISTS name_lines)
  string(REGEX MATCH "^[^ ]+" name "${line}")
  set(other ${name})
  foreach(choice IN LISTS choice_lines)
    string(REGEX MATCH "^([^ ]+) +([^ ]+) +([^ ]+)" matched "${choice}")
    if(CMAKE_MATCH_1 STREQUAL name)
      string(FIND "${other}" "${CMAKE_MATCH_2}" at)
      if(NOT at EQUAL -1)
        string(REPLACE "${CMAKE_MATCH_2}" "${CMAKE_MATCH_3}" other "${other}")
      endif()
    endif()
  endforeach()
  string(APPEND expected "${other}\n")
  string(APPEND def "    ${other}\n")
endforeach()
file(WRITE ${WORK}/OtherNames.txt "${expected}")
file(WRITE ${WORK}/VemoUtilities.def "${def}")

set(closed ${WORK}/closed)
file(MAKE_DIRECTORY ${closed})
run(${DLLTOOL} -m i386 -d ${WORK}/VemoUtilities.def -l ${closed}/VemoUtilities.lib)
run(${DLLTOOL} -m i386 -k -d ${SOURCE}/StandIns/DBTools/src/dbtool9.def -l ${closed}/dbtool9.lib)

set(build ${WORK}/build)
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/toolchains/clang-msvc-i686.cmake -DBUILD_TESTING=OFF
    -DKARVEL_CLOSED_LIBRARIES=${closed} -DKARVEL_UTILITIES_HEADERS=${headers})
run(${CMAKE_COMMAND} --build ${build} --target Karvel)
run(${CMAKE_COMMAND} -DFORMAT=PE -DTOOL=${OBJDUMP} -DMODULE=${build}/bin/Karvel.dll
    -DDECORATED_IMPORTS=VemoUtilities.dll -DIMPORT_NAMES=${WORK}/OtherNames.txt
    -P ${SOURCE}/Testing/CheckModuleTables.cmake)
message(STATUS "Karvel.dll built against headers that chose every open choice the other way, and imports their names")
