# 32-bit Linux (i386) with the host's GCC in -m32 mode.

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
include(${CMAKE_CURRENT_LIST_DIR}/linux-i686-m32.cmake)
