# 32-bit Windows in Microsoft's C++ ABI: clang for i686-pc-windows-msvc,
# linked by lld-link, against Wine's Windows and C-runtime headers and import
# libraries (Debian's libwine-dev:i386). Microsoft's own headers and static
# runtime are not used: the few pieces of the C++ runtime that a module needs
# come from Platform/MsvcRuntime, and every module names its own entry.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_RC_COMPILER llvm-rc-14)
set(CMAKE_AR llvm-ar-14)
set(CMAKE_RANLIB llvm-ranlib-14)
set(CMAKE_LINKER lld-link)
set(CMAKE_MT "" CACHE FILEPATH "no manifests: the modules need none")

set(KARVEL_WINE_INCLUDE /usr/include/wine/wine)
set(KARVEL_WINE_LIBRARIES /usr/lib/i386-linux-gnu/wine/i386-windows)
set(KARVEL_CLANG_INCLUDE /usr/lib/llvm-14/lib/clang/14.0.6/include)
# libc++'s <cstring>, <cstdint> and <cstdarg> only wrap the C headers below.
set(KARVEL_CXX_WRAPPERS /usr/lib/llvm-14/include/c++/v1)

# Wine's winnt.h defines these inline on i386, where clang 14 has them as
# builtins: renamed, its definitions no longer collide.
set(interlocked And64 CompareExchangePointer ExchangeAdd64 ExchangePointer Increment64 Decrement64 Or64 Xor64)
set(renames "")
foreach(name ${interlocked})
  string(APPEND renames " -D_Interlocked${name}=WineInterlocked${name}")
endforeach()

# _UCRT: the C headers declare the universal C runtime (ucrtbase.dll).
set(common "-fms-extensions -fms-compatibility -nostdinc -D_UCRT${renames} -isystem ${KARVEL_CLANG_INCLUDE} -isystem ${KARVEL_WINE_INCLUDE}/msvcrt -isystem ${KARVEL_WINE_INCLUDE}/windows")
set(CMAKE_C_FLAGS_INIT "${common}")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${KARVEL_CXX_WRAPPERS} ${common}")

# No default libraries: each module links the import libraries it needs.
# Wine's import libraries do not support SafeSEH, so it is off here; the
# modules that link Platform/MsvcRuntime, whose import libraries do, and
# which has their load configuration, turn it on.
set(link "-Wno-unused-command-line-argument -fuse-ld=lld -nostdlib -Wl,-nodefaultlib -Wl,-safeseh:no -L${KARVEL_WINE_LIBRARIES}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${link}")

# A compiler check that links would need an entry and a runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH ${KARVEL_WINE_LIBRARIES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# CMake's list of Windows SDK libraries for every program: none here.
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C module")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "Libraries linked into every C++ module")
set(CMAKE_DLLTOOL llvm-dlltool-14)
set(CMAKE_RC_FLAGS_INIT "-I${KARVEL_WINE_INCLUDE}/windows")
