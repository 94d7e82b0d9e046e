# 32-bit Linux (i386) with clang, for the fuzz build: libFuzzer and the
# sanitizer runtimes that it works with come with clang.

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
include(${CMAKE_CURRENT_LIST_DIR}/linux-i686-m32.cmake)
