# 64-bit Arm Linux programs (aarch64, Debian's arm64), built with Debian's
# cross GCC (g++-aarch64-linux-gnu).
set(triplet aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
