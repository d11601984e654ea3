# Cross-compiles 64-bit Arm Linux programs (aarch64, Debian's arm64) with
# Debian's cross GCC (g++-aarch64-linux-gnu). The tests run the programs
# under qemu-user, named here because nothing starts a foreign program by
# itself (binfmt_misc need not be mounted); -L is where qemu finds the
# dynamic loader and the target's shared libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
