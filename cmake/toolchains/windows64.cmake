# 64-bit x86 Windows programs, built with MinGW-w64 (g++-mingw-w64-x86-64).
set(triplet x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
