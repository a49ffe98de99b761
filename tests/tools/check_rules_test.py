#!/usr/bin/env python3
"""tools/jobs/check-rules on small trees written for each case: a clean tree passes, and each
break of a rule fails it with the file, the line and what is wrong."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "jobs", "check-rules")

# A tree that keeps every rule: each layer including what it stands on, a generated header named
# as the build makes it, an application's own header.
CLEAN_TREE = {
    "src/rtl/Bitmap.h": '// The unit.\n#pragma once\n#include <vector>\n#include "rtl/SysUtils.h"\n',
    "src/rtl/SysUtils.h": "// The unit.\n#pragma once\n#include <string>\n",
    "src/orbiRGNeditorPRO/RgnCalcPRO.h": '// The unit.\n#pragma once\n#include "rtl/Bitmap.h"\n',
    "src/orbiRGNeditorPRO/RgnScan.cpp": '#include "RgnCalcPRO.h"\n#include <emmintrin.h>\n',
    "src/vcl40/Forms.h": '// The unit.\n#pragma once\n#include <QWidget>\n#include "rtl/Bitmap.h"\n',
    "src/vcl40/QtConvert.cpp": "QString ToQString(std::string_view t) { return QString::fromUtf8(t.data()); }\n",
    "src/design/DesignIntf.h": '// The unit.\n#pragma once\n#include "vcl40/Forms.h"\n',
    "src/orbibuttonPRO/Button.h": '// The unit.\n#pragma once\n#include "design/DesignIntf.h"\n#include "orbiRGNeditorPRO/RgnCalcPRO.h"\n',
    "src/orbiRGNeditorPRO/RgnEdWindowPRO.cpp": (
        '#include "orbiRGNeditorPRO/RgnEdWindowPRO_dfm.h"\n#include "orbibuttonPRO/Button.h"\n'
        "// ---- TRgnEditorForm\n  // ---- the settling pass\n/// --jobs N: one worker per core -- by default\n"
    ),
    "apps/rgnedit/main.cpp": '#include "Options.h"\n#include "orbiRGNeditorPRO/RgnCalcPRO.h"\n',
    "apps/rgnedit/Options.h": "// The unit.\n#pragma once\n",
    "apps/designer/Host.cpp": '#include "Host.h"\n#include "orbiRGNeditorPRO/RgnEdWindowPRO.h"\n#include <QMenu>\n',
    "apps/designer/Host.h": '// The unit.\n#pragma once\nconst char* kDash = "---- not a marker ----";\n',
    "plugins/qtdesigner/Plugin.cpp": '#include "Plugin.moc"\n#include <QtDesigner/QExtensionFactory>\n',
    "examples/qtforms/main.cpp": '#include "ui_shaped.h"\n#include "orbibuttonPRO/Button.h"\n',
    "tests/rtl/Test.cpp": '#include "vcl40/Forms.h"\nauto s = QString("x").toStdString();\n',
    "tools/gen/make.py": "#!/usr/bin/env python3\n# ---- PNG writing\nx = 1  # a --- b\n",
}


def run_on(tree, *checks):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run(
            [sys.executable, SCRIPT, "--root", root, *checks], capture_output=True, text=True, check=False
        )
        return done.returncode, done.stdout, done.stderr


def with_file(path, text):
    tree = dict(CLEAN_TREE)
    tree[path] = tree.get(path, "") + text
    return tree


def line_of(path, text):
    """The line the appended text starts on once with_file has added it."""
    return CLEAN_TREE.get(path, "").count("\n") + 1


class CleanTree(unittest.TestCase):
    def test_every_check_passes(self):
        status, out, err = run_on(CLEAN_TREE)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("no findings", out)


class Layers(unittest.TestCase):
    CASES = [
        # file, what it includes, what the finding says
        ("src/rtl/Bitmap.cpp", '"vcl40/Forms.h"', "rtl may not include vcl40"),
        ("src/rtl/Bitmap.cpp", "<QString>", "rtl includes no Qt"),
        ("src/rtl/Bitmap.cpp", '"../vcl40/Forms.h"', "rtl may not include vcl40"),
        ("src/orbiRGNeditorPRO/RgnScan.cpp", "<QImage>", "rgncalc includes no Qt"),
        ("src/orbiRGNeditorPRO/RgnScan.cpp", '"vcl40/Forms.h"', "rgncalc may not include vcl40"),
        ("src/orbiRGNeditorPRO/RgnCalcPRO.h", '"RgnEdWindowPRO_dfm.h"', "rgncalc may not include orbiRGNeditorPRO"),
        ("src/vcl40/Forms.h", '"design/DesignIntf.h"', "vcl40 may not include design"),
        ("src/design/DesignIntf.h", '"orbibuttonPRO/Button.h"', "design may not include orbibuttonPRO"),
        ("src/orbibuttonPRO/Button.h", '"orbiRGNeditorPRO/RgnEdWindowPRO.h"', "orbibuttonPRO may not include orbiRGNeditorPRO"),
        ("apps/rgnedit/main.cpp", "<QCoreApplication>", "rgnedit includes no Qt"),
        ("apps/rgnedit/main.cpp", '"vcl40/Forms.h"', "rgnedit may not include vcl40"),
        ("plugins/qtdesigner/Plugin.cpp", '"../../apps/designer/Host.h"', "plugins/qtdesigner may not include apps/designer"),
        ("src/rtl/Bitmap.cpp", '"../../tests/rtl/Test.h"', "tests/rtl/Test.h is in no layer"),
    ]

    def test_an_include_up_the_layers_fails_with_file_line_and_include(self):
        for path, include, says in self.CASES:
            with self.subTest(path=path, include=include):
                status, _, err = run_on(with_file(path, f"#include {include}\n"), "layers")
                self.assertEqual(status, 1)
                self.assertIn(f"{path}:{line_of(path, include)}: #include {include}: {says}", err)
                self.assertIn("layers: 1 findings", err)

    def test_a_file_outside_the_table_fails(self):
        status, _, err = run_on(with_file("src/newlib/New.cpp", "int x;\n"), "layers")
        self.assertEqual(status, 1)
        self.assertIn("src/newlib/New.cpp:1: in no layer", err)


class Markers(unittest.TestCase):
    BROKEN = [
        # file, line, what the finding says
        ("src/rtl/Bitmap.cpp", "// ---- TBitmap ----", "dashes after the name"),
        ("src/rtl/Bitmap.cpp", "// ---- the reader ------------------------------", "dashes after the name"),
        ("src/rtl/Bitmap.cpp", "// --- the reader", "a marker is four dashes and the name"),
        ("src/rtl/Bitmap.cpp", "// ------ the reader", "a marker is four dashes and the name"),
        ("src/rtl/Bitmap.cpp", "// ----", "a drawn line"),
        ("src/rtl/Bitmap.cpp", "// ==============", "a drawn line"),
        ("src/rtl/Bitmap.cpp", "////////////////", "a drawn line"),
        ("src/rtl/Bitmap.cpp", "// ---- end of TBitmap", "a closing marker"),
        ("src/rtl/Bitmap.cpp", "/* ---- TBitmap ---- */", "dashes after the name"),
        ("src/rtl/Bitmap.cpp", "/* ---- TBitmap */", "a marker in a block comment"),
        ("src/rtl/Bitmap.cpp", "/****************", "a drawn line"),
        ("tests/rtl/Test.cpp", "// **** the cases ****", "drawing in a comment"),
        ("tools/gen/make.py", "# ---- JPEG -------------", "dashes after the name"),
        ("CMakeLists.txt", "# ==== tests ====", "drawing in a comment"),
    ]

    def test_a_drawn_marker_fails_with_file_and_line(self):
        for path, line, says in self.BROKEN:
            with self.subTest(line=line):
                status, _, err = run_on(with_file(path, line + "\n"), "markers")
                self.assertEqual(status, 1)
                self.assertIn(f"{path}:{line_of(path, line)}: {says}", err)

    def test_a_box_inside_a_block_comment_fails_on_its_line(self):
        text = "/*\n * the reader\n * ------------------\n */\n"
        status, _, err = run_on(with_file("src/rtl/Bitmap.cpp", text), "markers")
        self.assertEqual(status, 1)
        self.assertIn("src/rtl/Bitmap.cpp:3: a drawn line", err)
        self.assertIn("markers: 1 findings", err)


class Headers(unittest.TestCase):
    def test_a_header_without_its_opening_comment_fails(self):
        for text in ["#pragma once\n// what it is for, too late\n", "\n\nint x;\n"]:
            with self.subTest(text=text):
                tree = dict(CLEAN_TREE)
                tree["src/rtl/Region.h"] = text
                status, _, err = run_on(tree, "headers")
                self.assertEqual(status, 1)
                self.assertIn("src/rtl/Region.h:1: a header starts with a comment", err)

    def test_a_block_comment_or_one_after_blank_lines_opens_it(self):
        tree = dict(CLEAN_TREE)
        tree["src/rtl/Region.h"] = "\n/* Regions. */\n#pragma once\n"
        status, out, err = run_on(tree, "headers")
        self.assertEqual((status, err), (0, ""))


class QtText(unittest.TestCase):
    BROKEN = [
        ("src/vcl40/Controls.cpp", "setToolTip(QString::fromStdString(FHint));", "fromStdString"),
        ("src/vcl40/Controls.cpp", "auto* read = &QString::fromUtf8;", "fromUtf8"),
        ("src/design/DesignIntf.cpp", "return v.toString().toStdString();", "toStdString"),
        ("apps/designer/Host.cpp", "const QByteArray bytes = name.toUtf8();", "toUtf8"),
        ("apps/designer/Host.cpp", "auto b = name.toLatin1();", "toLatin1"),
        ("plugins/qtdesigner/Plugin.cpp", "sheet->indexOf(QString::fromLatin1(p));", "fromLatin1"),
        ("examples/qtforms/main.cpp", "QString::fromLocal8Bit(e.what());", "fromLocal8Bit"),
    ]

    def test_a_conversion_outside_qtconvert_fails_with_file_and_line(self):
        for path, line, name in self.BROKEN:
            with self.subTest(line=line):
                status, _, err = run_on(with_file(path, line + "\n"), "qt-text")
                self.assertEqual(status, 1)
                self.assertIn(f"{path}:{line_of(path, line)}: {name}: text meets Qt only in src/vcl40/QtConvert", err)

    def test_comments_strings_and_names_that_only_contain_one_pass(self):
        text = textwrap.dedent(
            """\
            // toStdString() would lose the Latin-1 bytes here
            /* fromUtf8
               toUtf8 */
            const char* kHelp = "call toUtf8() on it";
            const char* kRaw = R"(QString::fromLatin1(x))";
            int n = 1'000 + ToUtf8Length(s);
            """
        )
        status, out, err = run_on(with_file("src/vcl40/Controls.cpp", text), "qt-text")
        self.assertEqual((status, err), (0, ""))
        self.assertIn("qt-text: no findings", out)


if __name__ == "__main__":
    unittest.main()
