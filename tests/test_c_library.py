"""A foreign program under qemu-user loads one C library: its loader, and a
libc of the same build from the same tree, as the emulator in the row of
CMakePresets.json chooses them (tests/c_library.py tells the
rule). A loader of one build with a libc of another runs by luck, or aborts
every program.

    python3 tests/test_c_library.py --program build/arm64/remove-elements \\
        --emulator=qemu-aarch64 --emulator=-L --emulator=/usr/aarch64-linux-gnu ...
"""

import unittest

import c_library
import harness
import skips

OPTIONS = harness.command_line(harness.option_parser(__doc__))
PROGRAM = harness.Program(OPTIONS)


@unittest.skipUnless(PROGRAM.emulator, skips.NATIVE_LOADER)
class OneCLibrary(unittest.TestCase):
    def test_the_loader_loads_a_c_library_of_its_own_build(self):
        found = c_library.mixed(PROGRAM.emulator, PROGRAM.path)
        if found:
            self.fail("the row's emulator in CMakePresets.json mixes two C libraries:\n"
                      + "\n".join(found))


if __name__ == "__main__":
    harness.main(OPTIONS)
