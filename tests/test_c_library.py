"""A foreign program under qemu-user loads one C library: its loader, and a
libc of the same build from the same tree, as the emulator in the row of
CMakePresets.json chooses them (tests/c_library.py tells the
rule). A loader of one build with a libc of another runs by luck, or aborts
every program.

    python3 tests/test_c_library.py --program build/arm64/remove-elements \\
        --emulator=qemu-aarch64 --emulator=-L --emulator=/usr/aarch64-linux-gnu ...
"""

import os
import tempfile
import unittest

import c_library
import harness
import skips

OPTIONS = harness.command_line(harness.option_parser(__doc__))
PROGRAM = harness.Program(OPTIONS)


@unittest.skipUnless(PROGRAM.under_qemu(), skips.NATIVE_LOADER)
class OneCLibrary(unittest.TestCase):
    def test_the_loader_loads_a_c_library_of_its_own_build(self):
        found = c_library.mixed(PROGRAM.emulator, PROGRAM.path)
        if found:
            self.fail("the row's emulator in CMakePresets.json mixes two C libraries:\n"
                      + "\n".join(found))

    def test_a_file_reached_through_a_link_out_of_the_root_is_not_the_roots(self):
        # A root whose every entry is an absolute link to the row's own tree:
        # qemu's -L opens each path below it, and the host follows the link
        # out of it, as it follows a foreign root's /lib64/ld64.so.2 ->
        # /lib/powerpc64le-linux-gnu/ld64.so.2 to the host's own loader. The
        # paths are the same as a root's own files would give.
        tree = c_library.root_of(PROGRAM.emulator)
        with tempfile.TemporaryDirectory() as root:
            for name in os.listdir(tree):
                os.symlink(os.path.join(tree, name), os.path.join(root, name))
            emulator = [root if word == tree else word for word in PROGRAM.emulator]
            loader, others = c_library.loaded(emulator, PROGRAM.path)
            self.assertTrue(loader.startswith(root + "/"), "the loader %s is not looked up in %s" % (loader, root))
            self.assertEqual(c_library.not_of_the_root([loader] + others, root), [loader] + others)


if __name__ == "__main__":
    harness.main(OPTIONS)
