"""Prints every case of the peers' self-tests, one a line, as unittest's loader finds them in the *_test.py
modules of this folder: "netns ID" for a case that needs the private network namespace (a PeersCase),
"plain ID" for one that runs outside it. CMake registers one CTest test per line, so a new case is never
left out; a module that does not load makes the listing fail."""

import os
import sys
import unittest

from peers_case import PeersCase


def cases(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from cases(item)
        else:
            yield item


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    loader = unittest.TestLoader()
    suite = loader.discover(here, pattern="*_test.py", top_level_dir=here)
    if loader.errors:
        sys.stderr.write("".join(loader.errors))
        return 1
    for case in sorted(cases(suite), key=lambda case: case.id()):
        print("netns" if isinstance(case, PeersCase) else "plain", case.id())
    return 0


if __name__ == "__main__":
    sys.exit(main())
