# 64-bit little-endian IBM POWER Linux programs (POWER8 or later, Debian's
# ppc64el), built with Debian's cross GCC (g++-powerpc64le-linux-gnu).
set(triplet powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
