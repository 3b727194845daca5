#!/usr/bin/env python3
"""Runs the real qingwu-ocr-cli --local (natively, or the Windows build under Wine with the real
onnxruntime.dll beside it) with no server, no network and no keys, and checks what a user sees: the
recognised lines on stdout, the titles on stderr, the exit code, and the failure report when the
runtime is missing or the picture holds nothing.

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

ARGS = None
FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"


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

    def run_cli(self, *arguments, cli=None):
        command = [cli or ARGS.cli, "--config-dir", as_program_path(self.folder)] + list(arguments)
        if ARGS.wine_env:
            command = [ARGS.wine_env, "run"] + command
        # No proxy and no server: nothing may leave the machine, and nothing is needed.
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=180)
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


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--wine-env")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
