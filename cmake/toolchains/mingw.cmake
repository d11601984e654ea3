# What the toolchains for MinGW-w64's posix-threads GCC share; the toolchain
# that includes this sets the GNU triplet and the processor first. The
# preset names Wine as the emulator that runs the tests' programs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC and C++ runtimes are linked in, so that the .exe needs no DLL beside
# it but the system's own C runtime, msvcrt.dll. The linker stamps no build
# time into it, so that the same source gives the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
# A release .exe carries no debugging sections.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT -s)
