# Cross-builds the Windows x86-64 executable with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix). Linked statically, so that kestrane_loc.exe
# needs nothing beyond the DLLs of Windows itself.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KESTRANE_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${KESTRANE_MINGW_PREFIX}-g++-posix ${KESTRANE_MINGW_PREFIX}-g++
    REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KESTRANE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthread go into the executable, without symbols.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -s")
