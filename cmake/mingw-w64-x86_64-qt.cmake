# Cross-compiles the whole application for Windows against the Qt of scripts/windows-qt.sh
# (chained from that Qt's qt.toolchain.cmake). The program shares the C++ runtime DLLs with the
# Qt libraries, so they are shipped beside it (cmake/WindowsDeploy.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-common.cmake)
