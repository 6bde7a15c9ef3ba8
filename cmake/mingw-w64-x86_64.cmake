# Cross-compiles the Qt-free core for Windows with Debian's mingw-w64 (posix threads).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-common.cmake)
# Static runtime, so the test executables run under Wine without copying DLLs around.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
