# Cross build of velkaro.exe for 64-bit Windows with Debian's mingw-w64
# (package g++-mingw-w64-x86-64-posix). The posix thread model gives the full
# C++ library (std::mutex, which GoogleTest needs); winpthread is linked in
# statically like the rest of the runtime.
#
#   cmake -S . -B build-win -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
#
# Every program is linked statically: velkaro.exe needs only DLLs that come
# with Windows (KERNEL32, msvcrt, WINMM, WS2_32, and ADVAPI32, from which
# the stack protector takes the random value of its guard).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELKARO_MINGW_TRIPLE x86_64-w64-mingw32)
set(VELKARO_MINGW_THREADS posix CACHE STRING
    "Thread model of the mingw-w64 compilers (win32 or posix)")

set(CMAKE_C_COMPILER ${VELKARO_MINGW_TRIPLE}-gcc-${VELKARO_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${VELKARO_MINGW_TRIPLE}-g++-${VELKARO_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${VELKARO_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw-w64 tree only; programs (cmake,
# ninja) from the build machine. Extra prefixes such as a cross-built
# GoogleTest are added through CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH /usr/${VELKARO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
