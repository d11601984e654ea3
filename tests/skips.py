"""The tests that each row's suite skips, and why: the one place where a
skip's reason is written. A test script's decorators and skipTest calls take
their reasons from here, and harness.main compares, once the tests have run,
what unittest skipped with what the row expects, by name and by reason:

- a test that skipped where its row expects it to run,
- a test that ran where its row expects it to skip, or skipped for another
  reason than the row gives,
- a listed skip of a test that the script does not have,

each fail the script's run. CTest passes each script its row, the build's
REMOVE_ELEMENTS_PRESET, as --row; the mutation pass's builds are the
release row's. A script run without --row says that its skips were not
accounted. Nothing here counts tests: a row names the tests that skip.

A row's list maps a test to its reason. A test is named as
SCRIPT.CLASS.TEST, SCRIPT being the file's name without .py: a class's name
alone (SCRIPT.CLASS) stands for each of its tests, and a subtest is named
as unittest shows it, its test's name and then its description, in which
* stands for any text: a session of a document by its command,
whatever its line.
"""

# The reasons, each once.

# Windows, and what Wine can present of it.
WINDOWS_DOES_NOT_REPOSITION = (
    "Windows translates line ends as it reads: the program does not reposition its input")
ELSEWHERE_REPOSITIONED = "elsewhere the program repositions the file: RestOfTheInput"
CTRL_D_IS_A_BYTE_UNDER_WINE = "under Wine in a Unix terminal, Ctrl-D reaches a Windows program as a byte"
WINDOWS_HAS_NO_SIGPIPE = "Windows has no SIGPIPE: a write to a pipe without a reader just fails"
WINE_WAITS_ON_NON_BLOCKING_PIPES = "Wine waits on a non-blocking pipe as on a blocking one, so no read fails"
WINE_CANNOT_START_UNDER_ADDRESS_LIMIT = "Wine itself cannot start under a limit on address space"
BASH_SESSIONS_SHOW_LINUX = "the bash sessions show a Linux program"
CMD_SESSIONS_NEED_WINDOWS = "the Command Prompt sessions need the Windows program and Wine's cmd"
LIMIT_OF_32_BITS = "the 32-bit program's limit"
REACH_OF_64_BITS = "the 64-bit program's reach"

# Builds that cannot take a limit.
RESERVES_ADDRESS_SPACE = "the build reserves address space beyond any limit"
WRITES_FILES_AT_EXIT = "the build writes files of its own at exit, beyond the file size limit"
QEMU_ARM_CANNOT_LIMIT = (
    "qemu-arm 7.2 cannot limit a 32-bit Arm program's address space: its -R aborts, since the page"
    " it maps at 0xffff0000 for the kernel's helpers lies beyond any smaller space")

# qemu-user limits a program's address space with its -R, which reserves
# the space for the program's whole layout: its baseline, a dialogue of no
# element, holds some MiB that the heap fills first.
QEMU_LIMIT_HOLDS_FREE_SPACE = (
    "qemu's -R reserves the program's whole layout: the baseline holds free space that the heap fills first"
    " (2^22 elements need 5 MiB beyond it under qemu-aarch64), so a margin above it cannot tell one copy of"
    " the elements from two")

# What a script is not given.
NATIVE_LOADER = "a native program takes the host's loader and C library"
NO_PROJECT_VERSION = "no --project-version to compare with"
NO_PROJECT_VERSION_FOR_NAMES = "no --project-version to name the files with"
NO_TREE = "no --tree to compare with"
CLEAN_ROOT_NEEDS_ROOT = "the clean root needs root (chroot)"


# What each kind of row skips.

# Every Linux build, natively or under qemu.
LINUX = {
    "test_dialogue.RestOfTheInputOnWindows": ELSEWHERE_REPOSITIONED,
    "test_docs.Examples.test_windows_guide": CMD_SESSIONS_NEED_WINDOWS,
}

# A Linux build under qemu-user, where its -R limits the address space.
UNDER_QEMU = {**LINUX, "test_faults.ExhaustedMemory.test_the_margins_hold_the_elements": QEMU_LIMIT_HOLDS_FREE_SPACE}

# Every Windows build, under Wine.
WINDOWS = {
    "test_dialogue.RestOfTheInput": WINDOWS_DOES_NOT_REPOSITION,
    "test_interactive.Terminal": CTRL_D_IS_A_BYTE_UNDER_WINE,
    "test_faults.ReaderGoneQuietly": WINDOWS_HAS_NO_SIGPIPE,
    "test_faults.NonBlockingInput": WINE_WAITS_ON_NON_BLOCKING_PIPES,
    "test_faults.ExhaustedMemory": WINE_CANNOT_START_UNDER_ADDRESS_LIMIT,
    "test_docs.Examples.test_readme": BASH_SESSIONS_SHOW_LINUX,
    "test_docs.Examples.test_contributing": BASH_SESSIONS_SHOW_LINUX,
    "test_docs.Examples.test_manual_page": BASH_SESSIONS_SHOW_LINUX,
}

ROWS = {
    "release": LINUX,
    "sanitize": {**LINUX, "test_faults.ExhaustedMemory": RESERVES_ADDRESS_SPACE},
    "coverage": {
        **LINUX,
        "test_docs.Examples.test_manual_page [*] (command='{ echo 100000; seq 100000; echo 0; } > in.txt')":
            WRITES_FILES_AT_EXIT,
        "test_faults.UnwritableOutput.test_prompt_beyond_a_file_size_limit_reads_no_answer": WRITES_FILES_AT_EXIT,
        "test_faults.UnwritableOutput.test_beyond_a_file_size_limit_with_the_input_complete": WRITES_FILES_AT_EXIT,
    },
    "libcxx": LINUX,
    "i386": LINUX,
    "arm64": UNDER_QEMU,
    "armhf": {**LINUX, "test_faults.ExhaustedMemory": QEMU_ARM_CANNOT_LIMIT},
    "riscv64": UNDER_QEMU,
    "s390x": UNDER_QEMU,
    "ppc64el": UNDER_QEMU,
    "windows": {**WINDOWS, "test_windows_limits.Memory.test_64_bit_program_holds_more_than_2_to_the_28": REACH_OF_64_BITS},
    "windows64": {**WINDOWS, "test_windows_limits.Memory.test_32_bit_program_stops_after_2_to_the_28": LIMIT_OF_32_BITS},
    # Not a build: the release's check of the source tarball
    # (packaging/checks/test_source.py), which packaging/release runs as
    # root and with the clone of the commit.
    "source": {},
}
