# 64-bit RISC-V Linux programs (RV64GC, Debian's riscv64), built with
# Debian's cross GCC (g++-riscv64-linux-gnu).
set(triplet riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
