#!/usr/bin/env python3
"""Tests of check_id_literals.py: a tree with one planted duplicate of each kind fails with it
named, and the same tree without the duplicate passes.

usage: check_id_literals_test.py (run by CTest as id_literals_check)
"""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_id_literals  # noqa: E402

IDL = """// A library.
[uuid(11111111-2222-3333-4444-555555555555), version(1.0)]
library Planted
{
  [uuid(A99D939B-0638-4D71-A8FD-149F479CD8D3), helpstring("Actions")]
  interface IpwActions : IDispatch
  {
    [id(0x2028001)] HRESULT Click([in] long X, [in] long Y, [in] long Shift);
    // A comment's {C9657614-62FE-4DDD-AD5F-6AB17BD0FB96} and id(0x7777777) count for nothing.
  };
  [uuid(31B0A848-ACBE-4675-94E4-D6DE052D1C09)] key LoadHookCommand;
};
"""

CLEAN = """// Uses the ids by name; {31B0A848-ACBE-4675-94E4-D6DE052D1C09} in a comment is no definition.
inline constexpr GUID kOwn = MakeGuid("{0F0F0F0F-1111-2222-3333-444444444444}");
inline constexpr DISPID kClick = dispids::IpwActions::kClick;
inline constexpr DISPID kOwnMember = 0x3000001;
void Press(IDispatch* d) { CallPointAction(d, kClick, 1, 2, 0x2000); SafeCallCheck(Flags(0x80)); }
const Row kRows[] = {{0x2028001, u"Other", 0x2028001}};  // a number beside another name
"""

# Each planted line and the words the finding must name.
PLANTED = [
    ('inline constexpr char16_t kLoad[] = u"{31B0A848-ACBE-4675-94E4-D6DE052D1C09}";',
     ["{31B0A848-ACBE-4675-94E4-D6DE052D1C09}", "planted.h:1"]),
    ('inline constexpr GUID kAction = {0xA99D939B, 0x0638, 0x4D71, {0xA8, 0xFD, 0x14, 0x9F, 0x47, 0x9C, 0xD8, 0xD3}};',
     ["{A99D939B-0638-4D71-A8FD-149F479CD8D3}", "planted.h:1"]),
    ('inline constexpr GUID kOwnAgain = MakeGuid("{0f0f0f0f-1111-2222-3333-444444444444}");',
     ["{0F0F0F0F-1111-2222-3333-444444444444}", "uses.h:2", "planted.h:1"]),
    ('const char16_t* kRequired = u"{11111111-2222-3333-4444-555555555555}\\r\\n";',
     ["{11111111-2222-3333-4444-555555555555}", "planted.h:1"]),
    ("constexpr DISPID kMouseClick = 0x2028001;", ["0x2028001", "IpwActions.Click", "planted.h:1"]),
    ("void Click(IDispatch* d) { CallPointAction(d, 0x2028001, 1, 2, 0); }", ["0x2028001", "planted.h:1"]),
    ("void Click(IDispatch* d) { InvokeById(d, 0x4000005, {}); }", ["bare DISPID 0x4000005", "planted.h:1"]),
    ("inline constexpr DISPID kAgain = 0x3000001;", ["0x3000001", "uses.h:4", "planted.h:1"]),
    ('const Row kRows[] = {{0x2028001, u"Click", true}};', ["0x2028001", "IpwActions.Click", "planted.h:1"]),
]


class CheckIdLiterals(unittest.TestCase):
    def tree(self, planted):
        root = tempfile.TemporaryDirectory()
        self.addCleanup(root.cleanup)
        files = {"resources/planted.idl": IDL, "module/uses.h": CLEAN,
                 # tests/ and build trees are not the code the build makes
                 "tests/a_test.cpp": 'auto g = MakeGuid("{0F0F0F0F-1111-2222-3333-444444444444}");',
                 "build-x/generated.h": "inline constexpr DISPID kClick = 0x2028001;"}
        if planted is not None:
            files["module/planted.h"] = planted + "\n"
        for rel, text in files.items():
            path = os.path.join(root.name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return root.name

    def test_clean_tree_passes(self):
        found, guids, dispids = check_id_literals.findings(self.tree(None))
        self.assertEqual(found, [])
        self.assertEqual((guids, dispids), (4, 1))

    def test_each_planted_duplicate_fails_and_is_named(self):
        for line, words in PLANTED:
            with self.subTest(line=line):
                found, _, _ = check_id_literals.findings(self.tree(line))
                self.assertEqual(len(found), 1, found)
                text = "\n".join(found[0])
                for word in words:
                    self.assertIn(word, text)

    def test_exit_status(self):
        self.assertEqual(check_id_literals.main(["check", self.tree(None)]), 0)
        self.assertEqual(check_id_literals.main(["check", self.tree(PLANTED[0][0])]), 1)


if __name__ == "__main__":
    unittest.main()
