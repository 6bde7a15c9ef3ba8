# What every cross build for Windows with Debian's mingw-w64 (posix threads) shares.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# Header-only libraries of the build machine serve the cross build as they are (Debian's
# nlohmann-json3-dev). Only their own folders are offered: the rest of /usr/include is the build
# machine's C library, which must never come before mingw-w64's headers.
set(PREKLADY_HOST_HEADER_LIBRARIES /usr/include/nlohmann)
