"""roots.links_kept_inside on a root made by hand: after it, each link of
the root leads where the root's own machine would take it, inside the root,
whatever the host holds at the same path. A link that it must rewrite: an
absolute one, one that climbs above the root, and one to / itself; those
that it must leave as they are: relative links that stay inside, one to a
file of another folder and one to a link of its own folder.

    python3 packaging/checks/test_roots.py

CTest runs it in each Linux build's suite (test name `roots`).
"""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tests"))

import harness  # noqa: E402

OPTIONS = harness.command_line(harness.option_parser(__doc__, program=False))

import roots  # noqa: E402

# The machine's loader, as Debian's ppc64el libc6 places it and links to it.
LOADER = "lib/powerpc64le-linux-gnu/ld64.so.2"


class LinksKeptInside(unittest.TestCase):
    def test_each_link_leads_inside_the_root(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = os.path.join(scratch, "root")
            for folder in ("lib64", "usr/lib", "bin", os.path.dirname(LOADER)):
                os.makedirs(os.path.join(root, folder), exist_ok=True)
            with open(os.path.join(root, LOADER), "w") as loader:
                loader.write("the root's own loader\n")
            # link: (target as written, where the root's machine takes it)
            links = {
                "lib64/ld64.so.2": ("/" + LOADER, LOADER),
                "usr/lib/climbing": ("../../../../" + LOADER, LOADER),
                "bin/top": ("/", ""),
                "usr/lib/relative": ("../../" + LOADER, LOADER),
                "usr/lib/alias": ("relative", LOADER),
            }
            for link, (target, _) in links.items():
                os.symlink(target, os.path.join(root, link))
            roots.links_kept_inside(root)
            real_root = os.path.realpath(root)
            for link, (target, meant) in links.items():
                with self.subTest(link, target=target):
                    self.assertEqual(os.path.realpath(os.path.join(root, link)),
                                     os.path.join(real_root, meant).rstrip("/"),
                                     "%s -> %s, after links_kept_inside, leads elsewhere than the root's /%s"
                                     % (link, os.readlink(os.path.join(root, link)), meant))
                    self.assertFalse(os.path.isabs(os.readlink(os.path.join(root, link))),
                                     "%s is still an absolute link" % link)
            for link in ("usr/lib/relative", "usr/lib/alias"):
                self.assertEqual(os.readlink(os.path.join(root, link)), links[link][0],
                                 "%s, a relative link inside the root, was rewritten" % link)


if __name__ == "__main__":
    harness.main(OPTIONS)
