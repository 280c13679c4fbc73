#!/usr/bin/env python3
"""scripts/check-tree.py on checkouts made for each case: tracked leftovers of a
merge and relative includes that leave their layer fail it, everything else
passes.

usage: check_tree_test.py CHECK_TREE [unittest options]
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK_TREE = None

# name, files of the checkout (path: text), whether the check fails, what its findings name.
CASES = [
    ("clean", {"src/log/run_log.cc": '#include "log/run_log.h"\n', "src/log/run_log.h": "#pragma once\n"}, False, []),
    ("a merge leftover", {"src/db/db_connection.cc.orig": "int x;\n"}, True, ["src/db/db_connection.cc.orig"]),
    ("a patch's rejects", {"docs/manual.md.rej": "@@\n"}, True, ["docs/manual.md.rej"]),
    ("into another layer", {"src/log/run_log.cc": '#include "../run/progress_messages.h"\n'}, True,
     ["src/log/run_log.cc:1", "../run/progress_messages.h"]),
    ("from bench into the tests", {"bench/b.cc": '\n# include "../tests/platform/wildcard_reference.h"\n'}, True,
     ["bench/b.cc:2"]),
    ("out of the checkout", {"host/h.cc": '#include "../../x.h"\n'}, True, ["host/h.cc:1"]),
    ("within its own layer", {"src/platform/posix/p.cc": '#include "../platform.h"\n',
                              "tests/ui/sub/t.cc": '#include "../dialog_test_support.h"\n'}, False, []),
    ("a system header and a comment", {"src/base/f.cc": '#include <../x.h>\n// #include "../run/x.h" once\n'}, False,
     []),
]


def make_checkout(root, files):
    subprocess.run(["git", "init", "-q", root], check=True)
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as out:
            out.write(text)
    subprocess.run(["git", "-C", root, "add", "."], check=True)


class CheckTreeTest(unittest.TestCase):
    def test_cases(self):
        for name, files, fails, named in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_checkout(root, files)
                result = subprocess.run([sys.executable, CHECK_TREE, root], capture_output=True, text=True)
                self.assertEqual(result.returncode, 1 if fails else 0, result.stdout)
                for part in named:
                    self.assertIn(part, result.stdout)
                if not fails:
                    self.assertEqual(result.stdout, "")

    def test_an_untracked_leftover_is_the_developers_own(self):
        with tempfile.TemporaryDirectory() as root:
            make_checkout(root, {"a.c": "int a;\n"})
            with open(os.path.join(root, "a.c.orig"), "w") as out:
                out.write("int a;\n")
            result = subprocess.run([sys.executable, CHECK_TREE, root], capture_output=True, text=True)
            self.assertEqual((result.returncode, result.stdout), (0, ""))


if __name__ == "__main__":
    CHECK_TREE = sys.argv.pop(1)
    unittest.main()
