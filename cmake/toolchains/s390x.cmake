# 64-bit IBM Z Linux programs (z/Architecture, big-endian; Debian's s390x),
# built with Debian's cross GCC (g++-s390x-linux-gnu).
set(triplet s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
