# Cross-compiles 32-bit Arm Linux programs with the hard-float ABI (Debian's
# armhf: ARMv7, VFPv3-D16, Thumb-2) with Debian's cross GCC
# (g++-arm-linux-gnueabihf). The tests run the programs under qemu-user,
# named here because nothing starts a foreign program by itself
# (binfmt_misc need not be mounted); -L is where qemu finds the dynamic
# loader and the target's shared libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)
