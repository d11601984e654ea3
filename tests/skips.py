"""The tests that each row's suite skips, and why: the one place where a
skip's reason is written. A test script's decorators and skipTest calls take
their reasons from here, and harness.main compares, once the tests have run,
what unittest skipped with what the row expects, by name and by reason:

- a test that skipped where its row expects it to run,
- a test that ran where its row expects it to skip, or skipped for another
  reason than the row gives,
- a listed skip of a test that the script does not have,

each fail the script's run. CTest passes each script its row, the build's
REMOVE_ELEMENTS_PRESET, as --row (tests/test_scripts.py checks that each
Python test of a build is given it); the mutation pass's builds are the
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

# What a Windows program cannot be asked, and what a row cannot give the
# probe that stands in for the program (tests/test_harness.py).
NO_POSIX_QUERIES = "a Windows program has no resource limits, signal dispositions or open-file flags to ask about"
NO_CONTROLLING_TERMINAL = "a Windows program has no controlling terminal; under Wine a Unix terminal is its console"
NO_DEVICE_NUMBERS = "a Windows program cannot tell one character device from another"
NO_SOCKET_TYPE = "Wine shows a Windows program a socket as a pipe, of no type"
NO_IDENTITY = "a Windows program cannot ask a pipe for its identity"
WINE_DESCRIPTORS = ("Wine hands a Windows program a handle of its own for a closed descriptor or a folder, which"
                    " no read or write can use")
WINE_CONSOLE = ("under Wine a Unix terminal is a Windows program's console, which discards what was typed before it"
                " started")
QEMU_RLIMIT = "qemu-user's -R limits the guest's address space without a limit that the guest can ask for"
ONLY_QEMU = "only a qemu-user row asks a foreign program's loader what it loads"
ONLY_WINDOWS = "only a Windows program runs in Wine's Command Prompt"

# What a row's packages cannot be checked for (packaging/checks/test_packages.py).
ROW_MAKES_NO_SUCH_PACKAGE = "its row of CMakePresets.json makes no package of this kind"
NEEDS_ROOT = "it needs root (chroot, mmdebstrap), as packaging/release does"
ZIP_MACHINE_IS_ITS_PROGRAMS = "the zip's machine is its program's, which the Zip tests check"
DPKG_HAS_NO_LIBRARIES_OF_THE_MACHINE = (
    "dpkg has not the machine's libraries (libc6, libstdc++6) to compute the dependencies with: Debian's"
    " security archive does not carry the machine, so its libraries cannot be installed beside the host's")
FOREIGN_MAINTAINER_SCRIPTS = "a foreign package's maintainer scripts cannot run here"
NATIVE_PACKAGE_INSTALLED_BY_APT = "a native package is installed with apt instead"

# Builds that cannot take a limit.
RESERVES_ADDRESS_SPACE = "the build reserves address space beyond any limit"
WRITES_FILES_AT_EXIT = "the build writes files of its own at exit, beyond the file size limit"
QEMU_ARM_CANNOT_LIMIT = (
    "qemu-arm 7.2 cannot limit a 32-bit Arm program's address space: its -R aborts, since the page"
    " it maps at 0xffff0000 for the kernel's helpers lies beyond any smaller space")

# The emulators, by the name of the program that their prefix starts, that
# cannot limit a program's address space, and why (tests/harness.py asks).
EMULATORS_THAT_CANNOT_LIMIT = {"qemu-arm": QEMU_ARM_CANNOT_LIMIT}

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
NO_BUILD = "no --build whose tests to read"
CLEAN_ROOT_NEEDS_ROOT = "the clean root needs root (chroot)"


# What each kind of row skips.

# The name under which the release's check of the source tarball, which is
# no row, finds its skips here (packaging/checks/test_source.py
# --released): one that no configure preset of CMakePresets.json has.
SOURCE_TARBALL_CHECK = "source-tarball-check"

# Every Linux build, natively or under qemu.
LINUX = {
    "test_dialogue.RestOfTheInputOnWindows": ELSEWHERE_REPOSITIONED,
    "test_docs.Examples.test_windows_guide": CMD_SESSIONS_NEED_WINDOWS,
    "test_harness.WineCommandPrompt": ONLY_WINDOWS,
}

# A Linux build that runs here by itself.
NATIVE = {**LINUX, "test_harness.LoadedObjects": ONLY_QEMU, "test_c_library.OneCLibrary": NATIVE_LOADER}

# A Linux build under qemu-user, where its -R limits the address space.
UNDER_QEMU = {
    **LINUX,
    "test_faults.ExhaustedMemory.test_the_margins_hold_the_elements": QEMU_LIMIT_HOLDS_FREE_SPACE,
    "test_harness.AddressSpaceLimit.test_the_limit_as_a_resource_limit": QEMU_RLIMIT,
}

# The package tests of a row whose .deb this machine runs, which apt
# installs into a clean root; and of one whose .deb is another machine's,
# which runs against Debian's own libraries for that machine.
NATIVE_DEB = {"test_packages.Deb.test_dialogue_against_debians_own_libraries_for_the_machine":
              NATIVE_PACKAGE_INSTALLED_BY_APT}
FOREIGN_DEB = {"test_packages.Deb.test_apt_installs_it_into_a_clean_root_and_removes_it": FOREIGN_MAINTAINER_SCRIPTS}
# A row that makes a .deb alone.
DEB_ALONE = {"test_packages.Tarball": ROW_MAKES_NO_SUCH_PACKAGE, "test_packages.Rpm": ROW_MAKES_NO_SUCH_PACKAGE}
# A row whose machine Debian's security archive does not carry.
NO_LIBRARIES_OF_THE_MACHINE = {
    "test_packages.Deb.test_dependencies_are_those_dpkg_shlibdeps_computes": DPKG_HAS_NO_LIBRARIES_OF_THE_MACHINE}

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
    "test_harness.LoadedObjects": ONLY_QEMU,
    "test_harness.AddressSpaceLimit.test_the_limit_measured": WINE_CANNOT_START_UNDER_ADDRESS_LIMIT,
    "test_harness.AddressSpaceLimit.test_the_limit_as_a_resource_limit": WINE_CANNOT_START_UNDER_ADDRESS_LIMIT,
    "test_harness.ControllingTerminal": NO_CONTROLLING_TERMINAL,
    "test_harness.TerminalInput.test_not_the_controlling_terminal": NO_CONTROLLING_TERMINAL,
    "test_harness.TerminalInput.test_what_was_typed_then_its_end": WINE_CONSOLE,
    "test_harness.Descriptors.test_closed_as_the_probe_sees_it": WINE_DESCRIPTORS,
    "test_harness.Descriptors.test_folder_as_the_probe_sees_it": WINE_DESCRIPTORS,
    "test_harness.Descriptors.test_full_and_discarded_as_the_probe_sees_them": NO_DEVICE_NUMBERS,
    "test_harness.Descriptors.test_non_blocking_pipe_then_eagain": WINE_WAITS_ON_NON_BLOCKING_PIPES,
    "test_harness.Descriptors.test_packets_a_seqpacket_socket": NO_SOCKET_TYPE,
    "test_harness.Sessions.test_standard_output_and_error_the_same_pipe": NO_IDENTITY,
    "test_harness.PlainRun.test_signals_at_their_defaults_and_no_limits": NO_POSIX_QUERIES,
    "test_harness.Start.test_signals_at_their_defaults_and_no_limits": NO_POSIX_QUERIES,
    "test_harness.FileSizeLimit.test_sigxfsz_at_its_default_as_the_probe_sees_it": NO_POSIX_QUERIES,
    "test_harness.FileSizeLimit.test_sigxfsz_ignored_as_the_probe_sees_it": NO_POSIX_QUERIES,
    "test_harness.NoReader.test_sigpipe_ignored": WINDOWS_HAS_NO_SIGPIPE,
    "test_harness.Start.test_sigpipe_ignored": WINDOWS_HAS_NO_SIGPIPE,
    "test_packages.Files.test_the_row_names_the_machine_as_its_own_tools_do": ZIP_MACHINE_IS_ITS_PROGRAMS,
}

ROWS = {
    "release": {**NATIVE, **NATIVE_DEB},
    "sanitize": {**NATIVE, "test_faults.ExhaustedMemory": RESERVES_ADDRESS_SPACE},
    "coverage": {
        **NATIVE,
        "test_docs.Examples.test_manual_page [*] (command='{ echo 100000; seq 100000; echo 0; } > in.txt')":
            WRITES_FILES_AT_EXIT,
        "test_faults.UnwritableOutput.test_prompt_beyond_a_file_size_limit_reads_no_answer": WRITES_FILES_AT_EXIT,
        "test_faults.UnwritableOutput.test_beyond_a_file_size_limit_with_the_input_complete": WRITES_FILES_AT_EXIT,
    },
    "libcxx": NATIVE,
    "i386": {**NATIVE, **NATIVE_DEB, **DEB_ALONE},
    "arm64": {**UNDER_QEMU, **FOREIGN_DEB},
    "armhf": {**LINUX, **FOREIGN_DEB, **DEB_ALONE, "test_faults.ExhaustedMemory": QEMU_ARM_CANNOT_LIMIT,
              "test_harness.AddressSpaceLimit.test_the_limit_measured": QEMU_ARM_CANNOT_LIMIT,
              "test_harness.AddressSpaceLimit.test_the_limit_as_a_resource_limit": QEMU_ARM_CANNOT_LIMIT},
    "riscv64": {**UNDER_QEMU, **FOREIGN_DEB, **NO_LIBRARIES_OF_THE_MACHINE},
    "s390x": {**UNDER_QEMU, **FOREIGN_DEB, **NO_LIBRARIES_OF_THE_MACHINE},
    "ppc64el": {**UNDER_QEMU, **FOREIGN_DEB},
    "windows": {**WINDOWS, "test_windows_limits.Memory.test_64_bit_program_holds_more_than_2_to_the_28": REACH_OF_64_BITS},
    "windows64": {**WINDOWS, "test_windows_limits.Memory.test_32_bit_program_stops_after_2_to_the_28": LIMIT_OF_32_BITS},
    # No row of CMakePresets.json, and no build: the release's check of the
    # source tarball (packaging/checks/test_source.py), which
    # packaging/release runs as root and with the clone of the commit, so
    # that it skips nothing.
    SOURCE_TARBALL_CHECK: {},
}
