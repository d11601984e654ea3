# 32-bit x86 Windows programs, built with MinGW-w64 (g++-mingw-w64-i686).
set(triplet i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
