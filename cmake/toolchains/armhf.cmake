# 32-bit Arm Linux programs with the hard-float ABI (Debian's armhf: ARMv7,
# VFPv3-D16, Thumb-2), built with Debian's cross GCC
# (g++-arm-linux-gnueabihf).
set(triplet arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
