#!/usr/bin/env python3
"""Runs the real qingwu-ocr-cli --local (natively, or the Windows build under Wine with the real
onnxruntime.dll beside it) with no server, no network and no keys, and checks what a user sees: the
recognised lines on stdout, the titles on stderr, the exit code, and the failure report when the
runtime is missing or the picture holds nothing; and a table picture rebuilt into 1.xls, read back
by a real spreadsheet reader.

    cli_local_test.py --cli PATH [--wine-env scripts/wine-env]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from settings_file import write_settings  # noqa: E402
from table_picture import TABLE_CELLS, TIGHT_CELLS, TIGHT_LAYOUT, render_table  # noqa: E402
from xls_cells import xls_cells  # noqa: E402

ARGS = None
FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
NO_TABLE_TITLE = ("title: 本地表格识别失败：图片中没有识别到文字，无法生成表格；可在 设置→参数设置 中取消勾选“本地识别”，"
                  "改用在线表格识别")


def as_program_path(path):
    """A path as the program under test sees it (Wine maps the Linux root to drive Z:)."""
    return "Z:" + path.replace("/", "\\") if ARGS.wine_env else path


class CliLocalTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="qw-cli-local-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def write_ini(self, keys):
        write_settings(self.folder, keys)

    def render(self, name, lines, size=20):
        path = os.path.join(self.folder, name)
        subprocess.run(["convert", "-background", "white", "-fill", "black", "-font", FONT, "-pointsize", str(size),
                        "-interline-spacing", "10", "label:" + "\n".join(lines), "-bordercolor", "white",
                        "-border", "10", path], check=True, timeout=60)
        return path

    def run_cli(self, *arguments, cli=None, environment=None):
        command = [cli or ARGS.cli, "--config-dir", as_program_path(self.folder)] + list(arguments)
        if ARGS.wine_env:
            command = [ARGS.wine_env, "run"] + command
        # No proxy and no server: nothing may leave the machine, and nothing is needed.
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=180,
                              env=dict(os.environ, **(environment or {})))
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def test_lines_in_reading_order_with_the_online_routes_titles_and_clipboard(self):
        self.write_ini({"识别完复制": "复制"})
        picture = self.render("两行.png", ["本地识别不需要网络", "Works without a network."])
        code, out, err = self.run_cli("--local", as_program_path(picture))
        self.assertEqual(code, 0, err)
        self.assertEqual(out, "本地识别不需要网络\r\nWorks without a network.\r\n")
        titles = [line for line in err.split("\n") if line.startswith("title: ")]
        self.assertEqual(titles[0], "title: 已载入-本地识别中")
        self.assertRegex(titles[-1], r"^title: 识别完成耗时:\d+秒$")
        self.assertIn("clipboard: 本地识别不需要网络\r\nWorks without a network.\r\n\n", err)

    def test_the_configured_route_serves_single_pictures_and_batches_without_any_server(self):
        self.write_ini({"识别方式": "本地", "api_host": "127.0.0.1:9"})  # a host nobody answers at
        picture = self.render("一行.png", ["识别方式为本地"])
        code, out, err = self.run_cli(as_program_path(picture))
        self.assertEqual(code, 0, err)
        self.assertEqual(out, "识别方式为本地\r\n")
        self.assertIn("title: 已载入-本地识别中", err)

        folder = os.path.join(self.folder, "批量")
        os.mkdir(folder)
        shutil.move(picture, os.path.join(folder, "a.png"))
        with open(os.path.join(folder, "b.png"), "wb") as f:
            f.write(b"not a picture")
        code, out, err = self.run_cli("--batch", as_program_path(folder))
        self.assertEqual(code, 1, err)  # one picture failed
        with open(os.path.join(folder, "a.txt"), "rb") as f:
            self.assertEqual(f.read(), "识别方式为本地\r\n".encode("gbk"))
        self.assertFalse(os.path.exists(os.path.join(folder, "b.txt")))
        self.assertIn("b.png：本地识别失败：the file is no PNG, JPEG or BMP picture\r\n", out)

    def test_paragraphs_joined_from_the_engines_line_boxes(self):
        # A word split by a hyphen, a line ending in "." within a paragraph, an indented first line.
        english = self.render("english.png", ["The engine reads the lines of a para-",
                                               "graph. The layout joins them into one",
                                               "line.",
                                               "    A second paragraph starts here."])
        code, out, err = self.run_cli("--local", "--layout", "paragraphs", as_program_path(english))
        self.assertEqual(code, 0, err)
        self.assertEqual(out, "The engine reads the lines of a paragraph. The layout joins them into one line.\r\n"
                              "A second paragraph starts here.\r\n")

        # Lines of equal width, the first indented by two full-width spaces, and a short last line.
        self.write_ini({"识别方式": "本地", "排版": "合并为一行"})
        folder = os.path.join(self.folder, "batch")
        os.mkdir(folder)
        self.render(os.path.join("batch", "a.png"), ["　　青梧识别工具把图片里的文字读出来，",
                                                     "一段文字写在好几行里的时候，合并段落把",
                                                     "它们接成一行。",
                                                     "　　第二段从这里开始。"])
        chinese = ["青梧识别工具把图片里的文字读出来，一段文字写在好几行里的时候，合并段落把它们接成一行。",
                   "第二段从这里开始。"]
        code, out, err = self.run_cli("--batch", as_program_path(folder))
        self.assertEqual(code, 0, out + err)
        with open(os.path.join(folder, "a.txt"), "rb") as f:
            self.assertEqual(f.read().decode("gbk"), "".join(chinese) + "\r\n")
        code, out, err = self.run_cli("--local", "--layout", "paragraphs", as_program_path(os.path.join(folder, "a.png")))
        self.assertEqual((code, out), (0, "\r\n".join(chinese) + "\r\n"), err)

    def test_a_picture_too_large_for_any_form_body_is_read_locally(self):
        # A BMP of 8.6 MB: more than a form body can hold (7.5 MB of picture), well within the offline
        # route's limit.
        big = os.path.join(self.folder, "big.bmp")
        subprocess.run(["convert", "-size", "2200x1300", "xc:white", "-fill", "black", "-font", FONT, "-pointsize",
                        "24", "-draw", "text 40,60 '大图片也能本地识别'", "-type", "TrueColor", "BMP3:" + big],
                       check=True, timeout=60)
        self.assertGreater(os.path.getsize(big), 9999999 // 4 * 3)
        code, out, err = self.run_cli("--local", as_program_path(big))
        self.assertEqual((code, out), (0, "大图片也能本地识别\r\n"), err)

        self.write_ini({"识别方式": "本地"})
        folder = os.path.join(self.folder, "batch")
        os.mkdir(folder)
        shutil.move(big, os.path.join(folder, "big.bmp"))
        code, out, err = self.run_cli("--batch", as_program_path(folder))
        self.assertEqual(code, 0, out + err)
        with open(os.path.join(folder, "big.txt"), "rb") as f:
            self.assertEqual(f.read(), "大图片也能本地识别\r\n".encode("gbk"))

    def test_failure_reports(self):
        blank = os.path.join(self.folder, "blank.png")
        subprocess.run(["convert", "-size", "300x80", "xc:white", blank], check=True, timeout=60)
        empty = os.path.join(self.folder, "empty.png")
        open(empty, "wb").close()
        not_a_picture = os.path.join(self.folder, "text.png")
        with open(not_a_picture, "wb") as f:
            f.write(b"not a picture")
        cases = [
            (blank, "识别错误\r\n错误信息：图片中没有识别到文字"),
            (empty, "识别错误\r\n错误信息：图片为空，没有可识别的内容"),
            (not_a_picture, "识别错误\r\n错误信息：本地识别失败：the file is no PNG, JPEG or BMP picture"),
        ]
        for picture, report in cases:
            code, out, err = self.run_cli("--local", as_program_path(picture))
            self.assertEqual(code, 1, picture)
            self.assertEqual(out.rstrip("\r\n"), report)
            self.assertRegex(err, r"title: 识别错误耗时:\d+秒")

    def render_table(self, name):
        return render_table(os.path.join(self.folder, name))

    def table_file(self):
        return os.path.join(self.folder, "1.xls")

    def test_a_table_picture_becomes_1_xls_by_the_lines_places(self):
        cases = [
            ("表格.png", TABLE_CELLS, {}),
            # Cells as close as a spreadsheet's: only the rules part each row's text into cells.
            ("tight.png", TIGHT_CELLS, TIGHT_LAYOUT),
        ]
        for name, cells, layout in cases:
            picture = render_table(os.path.join(self.folder, name), cells, **layout)
            code, out, err = self.run_cli("--local", "--table", as_program_path(picture))
            self.assertEqual(code, 0, err)
            self.assertEqual(out, "")  # the table flow reports in the title only
            events = [line for line in err.split("\n") if line.startswith(("title: ", "open: "))]
            self.assertEqual(events[:3], ["title: 已载入-本地识别中", "title: 识别完成 正在打开excel",
                                          "open: " + as_program_path(self.table_file())], name)
            self.assertRegex(events[3], r"^title: 识别完成耗时:\d+秒$")
            read_back = xls_cells(self.table_file())
            if read_back is None:
                self.skipTest("python3-xlrd is not installed")
            self.assertEqual(read_back, cells, name)

    def test_an_upside_down_table_keeps_its_rows_and_columns(self):
        picture = render_table(os.path.join(self.folder, "turned.png"))
        subprocess.run(["convert", picture, "-rotate", "180", picture], check=True, timeout=60)
        code, out, err = self.run_cli("--local", "--table", as_program_path(picture))
        self.assertEqual(code, 0, err)
        cells = xls_cells(self.table_file())
        if cells is None:
            self.skipTest("python3-xlrd is not installed")
        # Upside-down text is read less surely; what is read must stand where the table has it, not
        # mirrored.
        places = {text: (r, c) for r, row in enumerate(cells) for c, text in enumerate(row) if text}
        expected = {text: (r, c) for r, row in enumerate(TABLE_CELLS) for c, text in enumerate(row) if text}
        found = {text: place for text, place in places.items() if text in expected}
        self.assertGreaterEqual(len(found), 3, cells)
        for text, place in found.items():
            self.assertEqual(place, expected[text], (text, cells))

    def test_table_failures_keep_the_earlier_1_xls(self):
        table = self.render_table("table.png")
        blank = os.path.join(self.folder, "blank.png")
        subprocess.run(["convert", "-size", "300x80", "xc:white", blank], check=True, timeout=60)
        empty = os.path.join(self.folder, "empty.png")
        open(empty, "wb").close()
        cases = [
            ("a picture without text", ["--local", "--table", blank], NO_TABLE_TITLE),
            ("an empty picture", ["--local", "--table", empty], "title: 图片为空，没有可识别的内容"),
            # 识别方式=本地 takes the table offline without --local; the host answers nothing.
            ("the configured route", ["--table", blank], NO_TABLE_TITLE),
        ]
        self.write_ini({"识别方式": "本地", "api_host": "127.0.0.1:9"})
        for name, arguments, title in cases:
            with open(self.table_file(), "wb") as f:
                f.write(b"earlier")
            code, out, err = self.run_cli(*arguments[:-1], as_program_path(arguments[-1]))
            self.assertEqual(code, 1, name)
            self.assertEqual([line for line in err.split("\n") if line.startswith("title: ")][-1], title, name)
            self.assertNotIn("open: ", err, name)
            with open(self.table_file(), "rb") as f:
                self.assertEqual(f.read(), b"earlier", name)

        # A 1.xls that cannot be replaced (here a folder) fails the save, which the title says.
        os.remove(self.table_file())
        os.mkdir(self.table_file())
        code, out, err = self.run_cli("--local", "--table", as_program_path(table))
        self.assertEqual(code, 1, err)
        self.assertIn("title: 表格文件无法保存到" + as_program_path(self.table_file()), err)
        self.assertNotIn("open: ", err)
        self.assertTrue(os.path.isdir(self.table_file()))

    def test_local_goes_with_general_and_table_recognition_only(self):
        picture = self.render("a.png", ["文字"])
        for other in ("--sogou", "--accurate", "--batch"):
            code, out, err = self.run_cli("--local", other, as_program_path(picture))
            self.assertEqual(code, 2, other)
            self.assertIn("--local", out + err)

    def test_without_a_chosen_route_the_engine_beside_the_program_reads_unless_the_user_has_a_token(self):
        picture = self.render("a.png", ["默认离线"])
        alone = os.path.join(self.folder, "alone")
        os.mkdir(alone)
        cli_alone = shutil.copy(ARGS.cli, alone)
        unreachable = {"api_host": "127.0.0.1:9"}  # an online run fails at once, and says so
        cases = [
            # (what, 配置.ini or None for none at all, extra arguments, the exe, offline?)
            ("a fresh folder", None, [], None, True),
            ("a token of 5 bytes is the built-in one's stand-in", dict(unreachable, access_token="12345"), [], None,
             True),
            ("a token of the user's own", dict(unreachable, access_token="123456"), [], None, False),
            ("识别方式=在线", dict(unreachable, **{"识别方式": "在线"}), [], None, False),
            ("识别方式=本地 over a token", dict(unreachable, access_token="123456", **{"识别方式": "本地"}), [], None,
             True),
            ("--online", unreachable, ["--online"], None, False),
            ("no engine beside the program", unreachable, [], cli_alone, False),
        ]
        ini = os.path.join(self.folder, "配置.ini")
        for what, keys, arguments, cli, offline in cases:
            if os.path.exists(ini):
                os.remove(ini)
            if keys is not None:
                self.write_ini(keys)
            code, out, err = self.run_cli(*arguments, as_program_path(picture), cli=cli)
            first_title = next(line for line in err.split("\n") if line.startswith("title: "))
            if offline:
                self.assertEqual((code, out), (0, "默认离线\r\n"), what + ": " + err)
                self.assertEqual(first_title, "title: 已载入-本地识别中", what)
            else:
                self.assertEqual(code, 1, what)
                self.assertEqual(first_title, "title: 已载入-URL编码中", what)
            self.assertNotIn("notice: ", err, what)
            # The rule is applied at each run and nothing is written for it.
            self.assertEqual(os.path.exists(ini), keys is not None, what)

    def test_without_the_visual_cpp_runtime_the_offline_route_names_what_is_missing(self):
        if not ARGS.wine_env:
            self.skipTest("the Visual C++ runtime is a Windows matter")
        picture = self.render("a.png", ["文字"])
        cases = [
            ("all of it", "msvcp140,msvcp140_1,msvcp140_atomic_wait,vcruntime140,vcruntime140_1",
             "MSVCP140.dll、MSVCP140_1.dll、MSVCP140_ATOMIC_WAIT.dll、VCRUNTIME140.dll、VCRUNTIME140_1.dll"),
            # A runtime older than 2019 has no MSVCP140_ATOMIC_WAIT.dll.
            ("an old runtime", "msvcp140_atomic_wait", "MSVCP140_ATOMIC_WAIT.dll"),
        ]
        for what, disabled, names in cases:
            said = ("本地识别无法使用：系统缺少 Microsoft Visual C++ 2015-2022 Redistributable (x64) 中的 " + names
                    + "（onnxruntime.dll 需要它们）。请从微软官网下载并安装 Microsoft Visual C++ 2015-2022 "
                    "Redistributable (x64)：https://aka.ms/vs/17/release/vc_redist.x64.exe")
            environment = {"QW_EXTRA_DLL_OVERRIDES": disabled + "=d"}
            code, out, err = self.run_cli("--local", as_program_path(picture), environment=environment)
            self.assertEqual((code, out), (1, "识别错误\r\n错误信息：" + said), what)
            self.assertRegex(err, r"title: 识别错误耗时:\d+秒")
            code, out, err = self.run_cli("--local", "--table", as_program_path(picture), environment=environment)
            self.assertEqual(code, 1, what)
            self.assertIn("title: " + said + "\n", err, what)
            self.assertFalse(os.path.exists(self.table_file()))

    def test_without_the_runtime_the_report_names_it(self):
        # The executable alone in a folder of its own, as a user who copied only the exe has it.
        alone = os.path.join(self.folder, "alone")
        os.mkdir(alone)
        cli = shutil.copy(ARGS.cli, alone)
        picture = self.render("a.png", ["文字"])
        code, out, err = self.run_cli("--local", as_program_path(picture), cli=cli)
        self.assertEqual(code, 1, err)
        runtime = "onnxruntime.dll" if ARGS.wine_env else "libonnxruntime.so.1"
        self.assertTrue(out.startswith("识别错误\r\n错误信息：本地识别无法使用：找不到ONNX Runtime " + runtime), out)
        self.assertIn(runtime, out)
        # The table route says the same, in the title.
        code, out, err = self.run_cli("--local", "--table", as_program_path(picture), cli=cli)
        self.assertEqual(code, 1, err)
        self.assertIn("title: 本地识别无法使用：找不到ONNX Runtime " + runtime, err)
        self.assertFalse(os.path.exists(self.table_file()))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--wine-env")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
