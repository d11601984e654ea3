# What the toolchains for Debian's cross GCC share; the toolchain that
# includes this sets the GNU triplet and the processor first. Nothing starts
# a foreign program by itself here (binfmt_misc need not be mounted): the
# preset names qemu-user as the emulator that runs the tests' programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)
