#!/usr/bin/env python3
"""End-to-end tests of the main window of the real qingwu-ocr.exe under Wine, on the harness of
tests/support/wine_app.py.

Each scenario runs the program in a fresh folder under /tmp (with a 配置.ini whose api_host points at
the local test server, unless the scenario wants none) and drives it with real X input on Wine's
virtual desktop, reading it through ui_driver.exe. A screenshot of the main window of each scenario
goes to --screenshots.

    e2e_test.py --exe qingwu-ocr.exe --driver ui_driver.exe --server-dir DIR --wine-env scripts/wine-env
                --screenshots DIR [unittest arguments, e.g. -k topmost]

Adding a scenario: write a method `test_<what>` in E2eTest. `app = self.start_app(ini={...})` gives a
running program (ini=None: no 配置.ini at all; keys are GBK-encoded for you); `self.answer(path, json)`
scripts the platform's answer for a path under the scenario's own prefix, `self.requests(path)` lists
what arrived. Use app.click(id) / app.type_into(id, text) / app.key(...) for X input, app.text(id),
app.rect(id), app.state(id), self.driver.call(...) for reading, `wait_until(...)` for anything that
happens later, and `app.close()` (which also checks a clean exit) at the end. To check that an input
changed nothing, first wait for a later input's effect (input reaches the program in order), never
for a while. Control ids are the constants of wine_app.py, the same as src/app/main_window.h.
"""

import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from settings_file import write_settings  # noqa: E402
from table_picture import TABLE_CELLS, render_table  # noqa: E402
from wine_app import (ABOUT_MENU, BATCH, CAPTURE, CLEAR, CONCURRENCY, CONCURRENCY_LABEL, EXCEL,  # noqa: E402
                      EXIT_DEADLINE_S, HOTKEY_LABEL, LOAD, OPEN_DIALOG_FILE_NAME, PREVIEW, RESULT_BOX, RETRIES,
                      RETRIES_LABEL, SOGOU, TOPMOST, App, ProgramTestCase, control, hold_for, pointer_step, run_suite,
                      screen_pixel, set_log_pixels, wait_until, windows_path, with_offline_engine,
                      xdotool)
from xls_cells import xls_cells  # noqa: E402

# The version the build gave the program (tests/app/CMakeLists.txt passes CMake's project version).
CAPTION = "青梧图片文本识别工具V" + os.environ["QW_PROGRAM_VERSION"]

GENERAL_BASIC = "/rest/2.0/ocr/v1/general_basic"
GENERAL = "/rest/2.0/ocr/v1/general"
TABLE_SUBMIT = "/rest/2.0/solution/v1/form_ocr/request"
TABLE_STATUS = "/rest/2.0/solution/v1/form_ocr/get_request_result"

TIPS = "\r\n".join([
    "1、编辑框字体支持Ctrl+鼠标滚轮放大缩小",
    "2、支持拖放图片到编辑框识别",
    "3、软件外形大小支持调整",
    "4、更换普通和高精度识别不需要保存",
    "5、识别excel和批量识别建议使用自己的接口",
    "6、2017年12月27日更新批量识别",
    "7、并发和重试只对批量识别有效",
    "8、自动识别文件夹下后缀为jpg  png  bmp 图片",
    "9、强烈建议使用自己的接口",
    "10、增加截图热键默认F1",
])

# The designed places (left, top, width, height at 96 DPI, client coordinates) of the controls.
DESIGNED_PLACES = {
    RESULT_BOX: (0, 0, 296, 192), LOAD: (1, 196, 30, 35), CAPTURE: (33, 196, 30, 35),
    CLEAR: (66, 196, 30, 35), BATCH: (100, 196, 30, 35), TOPMOST: (137, 197, 48, 16),
    EXCEL: (137, 215, 48, 16), SOGOU: (329, 184, 48, 17), CONCURRENCY_LABEL: (190, 201, 23, 12),
    CONCURRENCY: (223, 198, 30, 15), RETRIES_LABEL: (190, 216, 23, 12), RETRIES: (223, 216, 30, 15),
    HOTKEY_LABEL: (264, 208, 24, 16),
}


def png_bytes(width, height, seed):
    """A small RGB PNG, different for each seed."""
    rows = b"".join(b"\0" + bytes((x * 7 + y * 3 + seed) % 256 for x in range(width * 3)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def form_image_value(picture):
    """The form body the program sends for a picture: image= and the percent-encoded Base64."""
    return "image=" + urllib.parse.quote_plus(base64.b64encode(picture).decode("ascii"), safe="")


class E2eTest(ProgramTestCase):
    NAME = "e2e"

    def setUp(self):
        super().setUp()
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.kill()
        super().tearDown()

    def default_ini(self):
        return {"api_host": self.api_host()}

    def start_app(self, ini="default", folder=None):
        folder = folder or self.folder
        if ini == "default":
            ini = self.default_ini()
        if ini is not None:
            write_settings(folder, ini)
        app = App(self, folder)
        self.apps.append(app)
        return app

    def requests(self, path):
        return [dict(r, body=r["body"].decode("latin-1")) for r in self.received(path)]

    def write_picture(self, name, seed=1, folder=None):
        picture = png_bytes(40, 20, seed)
        with open(os.path.join(folder or self.folder, name), "wb") as f:
            f.write(picture)
        return picture

    # -- start-up ---------------------------------------------------------------------------------

    def test_start_without_settings_file_shows_the_tips_and_writes_nothing(self):
        app = self.start_app(ini=None)
        self.assertEqual(app.title(), CAPTION)
        self.assertEqual(app.text(RESULT_BOX), TIPS)
        self.assertEqual((app.text(CONCURRENCY), app.text(RETRIES)), ("3", "5"))
        self.assertTrue(app.checked(TOPMOST))
        self.assertTrue(app.topmost())
        self.assertFalse(app.checked(EXCEL))
        self.assertEqual(app.state(SOGOU), "hidden disabled")
        self.assertEqual(app.state(PREVIEW), "hidden enabled")
        self.assertEqual(app.state(HOTKEY_LABEL), "hidden enabled")
        for id, place in DESIGNED_PLACES.items():
            self.assertEqual(app.rect(id), place, "control %d" % id)
        self.assertEqual(app.rect(0)[2:], (302, 292))
        app.screenshot("start")
        app.close()
        self.assertEqual(os.listdir(self.folder), ["qingwu-ocr.exe"])

    def test_tips_hidden_by_the_setting(self):
        app = self.start_app(ini=dict(self.default_ini(), **{"信息显示": "不显示"}))
        self.assertEqual(app.text(RESULT_BOX), "")
        app.close()

    def test_a_taken_capture_hotkey_is_said_in_the_result_box(self):
        # Hold F1 first, as another program would.
        self.driver.call("holdkey", 112)
        try:
            app = self.start_app()
            self.assertEqual(app.text(RESULT_BOX),
                             TIPS + "\r\n截图热键F1已被其他程序占用，请在 设置→参数设置 中更换热键")
            self.assertEqual(app.state(CAPTURE), "visible enabled")
            # The notice is where the user looks: in view, not below the tips.
            self.assertEqual(self.driver.call("lastvisible", app.hwnd, RESULT_BOX), "yes")
            app.screenshot("hotkey_taken")
            app.close()
        finally:
            self.driver.call("releasekeys")

    # -- recognition ------------------------------------------------------------------------------

    def test_load_a_png_through_the_open_dialog(self):
        self.answer(GENERAL_BASIC, '{"log_id":1,"words_result_num":2,"words_result":[{"words":"第一行"},{"words":"second"}]}')
        picture = self.write_picture("pic.png")
        app = self.start_app()
        app.load_via_dialog("pic.png")
        app.wait_for_title(r"识别完成耗时:\d+秒")
        self.assertEqual(app.text(RESULT_BOX), "第一行\r\nsecond\r\n")
        self.assertEqual(app.state(PREVIEW), "hidden enabled")
        requests = self.requests(GENERAL_BASIC)
        self.assertEqual(len(requests), 1)
        self.assertEqual(requests[0]["body"], form_image_value(picture))
        app.screenshot("recognised")
        app.close()

    def test_cancelled_open_dialog_starts_nothing(self):
        self.answer(GENERAL_BASIC, '{"log_id":1,"words_result":[{"words":"marker"}]}')
        marker = self.write_picture("marker.png", seed=9)
        app = self.start_app()
        app.open_dialog()
        app.key("Escape")
        wait_until("the open dialog to close", lambda: not app.popup())
        # The window has answered since the dialog closed (the driver's reads go through its message
        # loop): whatever the cancel did on the UI thread shows now.
        self.assertEqual(app.title(), CAPTION)
        self.assertEqual(app.text(RESULT_BOX), TIPS)
        # A recognition that starts after the cancel: once its answer shows, a request the cancel
        # had started would have arrived before it.
        x, y = app.centre(RESULT_BOX)
        self.driver.call("drop", x, y, windows_path(os.path.join(self.folder, "marker.png")))
        wait_until("the marker recognized", lambda: app.text(RESULT_BOX) == "marker\r\n")
        self.assertEqual([r["body"] for r in self.requests("")], [form_image_value(marker)])
        app.close()

    def test_error_answer_shows_the_failure_text(self):
        self.answer(GENERAL_BASIC, '{"error_code":110,"error_msg":"Access token invalid or no longer valid"}')
        self.write_picture("pic.png")
        app = self.start_app()
        app.load_via_dialog("pic.png")
        app.wait_for_title(r"识别错误耗时:\d+秒")
        text = app.text(RESULT_BOX)
        self.assertTrue(text.startswith("识别错误\r\n错误信息：Access token invalid or no longer valid\r\n错误码：110"), text)
        app.close()

    def test_a_picture_file_too_large_to_send_is_refused_unread(self):
        with open(os.path.join(self.folder, "huge.png"), "wb") as f:
            f.truncate(7_500_000)  # Base64 of this cannot fit the 9,999,999-character form buffer
        app = self.start_app()
        app.load_via_dialog("huge.png")
        app.wait_for_title(r"识别错误耗时:0秒")
        self.assertEqual(app.text(RESULT_BOX), "图片太大：编码后超过9999999个字符，无法发送。请截取较小的区域或使用较小的图片")
        self.assertEqual(self.requests(GENERAL_BASIC), [])
        app.close()

    def test_copy_after_recognition_puts_the_result_on_the_clipboard(self):
        self.answer(GENERAL_BASIC, '{"log_id":1,"words_result":[{"words":"剪贴板"},{"words":"ok"}]}')
        self.write_picture("pic.png")
        app = self.start_app(ini=dict(self.default_ini(), **{"识别完复制": "复制"}))
        app.load_via_dialog("pic.png")
        app.wait_for_title(r"识别完成耗时:\d+秒")
        wait_until("the clipboard", lambda: self.driver.call("clipboard") == "剪贴板\r\nok\r\n")
        app.close()

    def test_a_dropped_file_is_recognized_and_of_several_the_first_picture(self):
        self.answer(GENERAL_BASIC, '{"log_id":1,"words_result":[{"words":"dropped"}]}')
        with open(os.path.join(self.folder, "notes.txt"), "w") as f:
            f.write("no picture")
        picture = self.write_picture("drop.png", seed=5)
        app = self.start_app()
        x, y = app.centre(RESULT_BOX)
        self.driver.call("drop", x, y, windows_path(os.path.join(self.folder, "notes.txt")),
                         windows_path(os.path.join(self.folder, "drop.png")))
        wait_until("the recognition of the dropped picture", lambda: app.text(RESULT_BOX) == "dropped\r\n",
                   state=lambda: (app.text(RESULT_BOX), self.requests(GENERAL_BASIC)))
        self.assertEqual([r["body"] for r in self.requests(GENERAL_BASIC)], [form_image_value(picture)])
        app.close()

    def test_pictures_named_outside_gbk_are_loaded_dropped_and_batched(self):
        # Korean, half-width kana, an emoji (outside the Basic Multilingual Plane): none has a GBK character.
        names = ["한국어.png", "かなｶﾅ.png", "\U0001F600.png"]
        for path in (GENERAL_BASIC, GENERAL):  # single pictures, batch pictures
            self.answer(path, '{"log_id":1,"words_result":[{"words":"名字"}]}')
        pictures = {name: self.write_picture(name, seed=i) for i, name in enumerate(names)}
        app = self.start_app()
        for name in names:
            with self.subTest(route="载入", name=name):
                app.click(LOAD)
                dialog = wait_until("the open dialog", app.popup)
                # The name set in the dialog's file name box: X input types no character outside the
                # keyboard's layout, and the dialog is the system's, not ours.
                self.driver.call("settext", dialog, OPEN_DIALOG_FILE_NAME, name)
                app.key("Return")
                wait_until("the open dialog to close", lambda: not app.popup())
                wait_until("the recognised text", lambda: app.text(RESULT_BOX) == "名字\r\n",
                           state=lambda: (app.title(), app.text(RESULT_BOX)))
                self.assertEqual(self.requests(GENERAL_BASIC)[-1]["body"], form_image_value(pictures[name]))
                app.click(CLEAR)
                wait_until("the result box emptied", lambda: app.text(RESULT_BOX) == "")
        for name in names:
            with self.subTest(route="drop", name=name):
                x, y = app.centre(RESULT_BOX)
                self.driver.call("drop", x, y, windows_path(os.path.join(self.folder, name)))
                wait_until("the recognised text", lambda: app.text(RESULT_BOX) == "名字\r\n",
                           state=lambda: (app.title(), app.text(RESULT_BOX)))
                self.assertEqual(self.requests(GENERAL_BASIC)[-1]["body"], form_image_value(pictures[name]))
                app.click(CLEAR)
                wait_until("the result box emptied", lambda: app.text(RESULT_BOX) == "")
        batch = os.path.join(self.folder, "pics")
        os.makedirs(batch)
        for name in names:
            shutil.copy(os.path.join(self.folder, name), batch)
        app.click(BATCH)
        app.choose_folder(batch)
        for name in names:
            output = os.path.join(batch, name[:-3] + "txt")
            wait_until(output, lambda: os.path.exists(output), 30, state=lambda: app.text(RESULT_BOX))
            wait_until("its text", lambda: open(output, "rb").read() == "名字\r\n".encode("gbk"))
        self.assertEqual(sorted(os.listdir(batch)), sorted(names + [name[:-3] + "txt" for name in names]))
        app.close()

    def with_offline_engine(self, folder):
        with_offline_engine(folder)

    def render_text(self, name, text):
        subprocess.run(["convert", "-background", "white", "-fill", "black", "-font",
                        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "-pointsize", "20", "label:" + text,
                        "-bordercolor", "white", "-border", "10", os.path.join(self.folder, name)],
                       check=True, timeout=60)

    def test_local_route_recognizes_in_the_program_with_no_server_and_names_a_missing_runtime(self):
        self.render_text("local.png", "本地识别的结果")
        self.with_offline_engine(self.folder)
        # 识别方式=本地 and no api_host: the platform's host would be the real one, so any request
        # would fail; none may be made.
        app = self.start_app(ini={"识别方式": "本地", "识别完复制": "复制"})
        x, y = app.centre(RESULT_BOX)
        self.driver.call("drop", x, y, windows_path(os.path.join(self.folder, "local.png")))
        app.wait_for_title(r"识别完成耗时:\d+秒", deadline_s=60)
        self.assertEqual(app.text(RESULT_BOX), "本地识别的结果\r\n")
        self.assertEqual(app.state(PREVIEW), "hidden enabled")
        wait_until("the clipboard", lambda: self.driver.call("clipboard") == "本地识别的结果\r\n")
        app.close()

        bare = tempfile.mkdtemp(prefix="qwapp-e2e-bare-", dir=self.folder)
        app = self.start_app(ini={"识别方式": "本地"}, folder=bare)
        x, y = app.centre(RESULT_BOX)
        self.driver.call("drop", x, y, windows_path(os.path.join(self.folder, "local.png")))
        app.wait_for_title(r"识别错误耗时:\d+秒", deadline_s=60)
        self.assertTrue(app.text(RESULT_BOX).startswith(
            "识别错误\r\n错误信息：本地识别无法使用：找不到ONNX Runtime onnxruntime.dll（Z:"), app.text(RESULT_BOX))
        app.close()

    def test_paragraphs_joined_on_the_local_route(self):
        # A paragraph over two lines: the engine's line boxes say they belong together.
        self.render_text("paragraph.png", "本地识别把图片里的一段文字读出来，\n合并段落把两行文字接成了一行。")
        self.with_offline_engine(self.folder)
        app = self.start_app(ini={"识别方式": "本地", "排版": "合并段落", "识别完复制": "复制"})
        x, y = app.centre(RESULT_BOX)
        self.driver.call("drop", x, y, windows_path(os.path.join(self.folder, "paragraph.png")))
        app.wait_for_title(r"识别完成耗时:\d+秒", deadline_s=60)
        joined = "本地识别把图片里的一段文字读出来，合并段落把两行文字接成了一行。\r\n"
        self.assertEqual(app.text(RESULT_BOX), joined)
        wait_until("the clipboard", lambda: self.driver.call("clipboard") == joined)
        app.screenshot("paragraphs_joined")
        app.close()

    def test_local_table_recognition_writes_1_xls_beside_the_exe_with_no_server(self):
        picture = render_table(os.path.join(self.folder, "table.png"))
        self.with_offline_engine(self.folder)
        # No api_host: a request would go to the real platform and fail; none may be made.
        app = self.start_app(ini={"识别方式": "本地"})
        app.click(EXCEL)
        wait_until("excel ticked", lambda: app.checked(EXCEL))
        x, y = app.centre(RESULT_BOX)
        self.driver.call("drop", x, y, windows_path(picture))
        app.wait_for_title(r"识别完成耗时:\d+秒", deadline_s=90)
        table_file = os.path.join(self.folder, "1.xls")
        with open(table_file, "rb") as f:
            self.assertEqual(f.read(8), b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")  # an OLE compound file
        cells = xls_cells(table_file)
        if cells is not None:  # python3-xlrd, which scripts/deps installs
            self.assertEqual(cells, TABLE_CELLS)
        # The shell was asked to open 1.xls; with no program for .xls (as under this Wine) nothing
        # shows and the window goes on working.
        self.assertEqual(app.popup(), 0)
        self.assertEqual(app.text(RESULT_BOX), TIPS)  # the table flow reports in the title only
        app.screenshot("local_table")
        app.close()

    def test_excel_runs_the_table_flow_and_disables_sogou_then_closing_while_it_polls(self):
        self.answer(TABLE_SUBMIT, '{"result":[{"request_id":"job-1"}],"log_id":5}')
        self.answer(TABLE_STATUS, '{"result":{"ret_msg":"进行中","result_data":"","ret_code":1}}')
        self.write_picture("pic.png")
        app = self.start_app()
        app.click(EXCEL)
        wait_until("excel ticked", lambda: app.checked(EXCEL))
        self.assertEqual(app.state(SOGOU), "hidden disabled")
        app.click(EXCEL)
        wait_until("excel cleared", lambda: not app.checked(EXCEL))
        self.assertEqual(app.state(SOGOU), "hidden enabled")
        app.click(EXCEL)
        wait_until("excel ticked", lambda: app.checked(EXCEL))
        app.load_via_dialog("pic.png")
        app.wait_for_title("识别状态--进行中")
        self.assertEqual(self.requests(TABLE_SUBMIT)[0]["body"].split("&")[0][:6], "image=")
        wait_until("a second status request", lambda: len(self.requests(TABLE_STATUS)) >= 2)
        app.key("Escape")  # closes the main window while the worker polls
        self.assertEqual(app.wait_for_exit(), 0)

    def test_closing_while_a_slow_recognition_waits_for_its_answer(self):
        self.answer(GENERAL_BASIC, '{"log_id":1,"words_result":[]}', delay_ms=30000)
        self.write_picture("pic.png")
        app = self.start_app()
        app.load_via_dialog("pic.png")
        wait_until("the request to arrive", lambda: self.requests(GENERAL_BASIC))
        # Until the answer comes, the picture is shown over the result box.
        self.assertEqual(app.state(PREVIEW), "visible enabled")
        self.assertEqual(app.rect(PREVIEW), app.rect(RESULT_BOX))
        app.screenshot("preview")
        # Around the small picture the canvas shows the button-face colour.
        canvas_left, canvas_top = self.driver.numbers("screenrect", app.hwnd, PREVIEW)[:2]
        self.assertEqual(screen_pixel(canvas_left + 3, canvas_top + 3), self.driver.numbers("syscolor", 15))
        started = time.monotonic()
        app.key("Escape")
        self.assertEqual(app.wait_for_exit(), 0)
        self.assertLess(time.monotonic() - started, EXIT_DEADLINE_S)

    # -- window behaviour -------------------------------------------------------------------------

    def test_topmost_follows_its_check_box(self):
        app = self.start_app()
        for ticked in (False, True, False):
            app.click(TOPMOST)
            wait_until("置顶 %s" % ticked, lambda: app.checked(TOPMOST) == ticked)
            wait_until("topmost %s" % ticked, lambda: app.topmost() == ticked)
        app.close()

    def test_batch_boxes_hold_at_most_ten(self):
        app = self.start_app()
        for typed, shown in [("11", "10"), ("10.5", "10"), ("99", "10"), ("10", "10"), ("0", "0"),
                             ("-3", "-3"), ("abc", "abc")]:
            app.type_into(CONCURRENCY, typed)
            wait_until("%r to read %r" % (typed, shown), lambda: app.text(CONCURRENCY) == shown, 5)
        app.type_into(RETRIES, "12")
        wait_until("the retries box to read 10", lambda: app.text(RETRIES) == "10", 5)
        app.close()

    def test_ctrl_wheel_zooms_the_result_box_font(self):
        app = self.start_app()
        line_height = lambda: int(self.driver.call("lineheight", app.hwnd, RESULT_BOX))
        start = line_height()
        x, y = app.centre(RESULT_BOX)
        xdotool("mousemove", x, y, "click", 1)

        def wheel(button, *modifiers):
            for m in modifiers:
                xdotool("keydown", m)
            xdotool("click", button)
            for m in reversed(modifiers):
                xdotool("keyup", m)

        wheel(4, "ctrl")  # one notch away from the user
        bigger = wait_until("a larger font", lambda: line_height() > start and line_height())
        wheel(4, "ctrl", "shift")
        wheel(4)
        # A key typed after the wheel reaches the box after it: once the key shows, the wheel has
        # been handled.
        xdotool("key", "ctrl+End", "numbersign")
        wait_until("the typed marker", lambda: app.text(RESULT_BOX).endswith("#"))
        self.assertEqual(line_height(), bigger)
        wheel(5, "ctrl")
        wait_until("the first font size again", lambda: line_height() == start)
        app.close()

    def test_resizing_moves_the_bottom_rows(self):
        app = self.start_app()
        left, top, width, height = app.rect(0)
        # Drag the bottom edge down with the mouse.
        sizing = lambda: self.driver.input_state(app.hwnd)[2]
        xdotool("mousemove", left + width // 2, top + height - 2)
        xdotool("mousedown", 1)
        try:
            wait_until("the window's size loop", sizing)
            for step in range(1, 6):
                pointer_step()
                xdotool("mousemove", left + width // 2, top + height - 2 + 20 * step)
            pointer_step()
        finally:
            xdotool("mouseup", 1)
        # The size loop ends with the button's release, after every move before it.
        wait_until("the size loop to end", lambda: not sizing())
        new_height = wait_until("a taller window", lambda: app.rect(0)[3] > height + 50 and app.rect(0)[3])
        for id in (LOAD, CAPTURE, CLEAR, BATCH, TOPMOST, CONCURRENCY_LABEL, CONCURRENCY):
            self.assertEqual(app.rect(id)[1], new_height - 92, "control %d" % id)
        for id in (EXCEL, SOGOU, RETRIES_LABEL, RETRIES):
            self.assertEqual(app.rect(id)[1], new_height - 76, "control %d" % id)
        self.assertEqual(app.rect(RESULT_BOX), (0, 0, width, new_height - 95))
        app.screenshot("resized")
        app.close()

    def test_about_box_names_the_settings_file(self):
        app = self.start_app()
        self.driver.call("command", app.hwnd, ABOUT_MENU)  # 帮助 → 关于
        box = wait_until("the About box", app.popup)
        text = self.driver.call("dialogtext", box)
        self.assertIn(CAPTION, text)
        self.assertIn(windows_path(os.path.join(self.folder, "配置.ini")), text)
        self.driver.call("command", box, 1)
        wait_until("the About box to close", lambda: not app.popup())
        app.close()

    def test_at_150_percent_the_window_measures_one_and_a_half_times(self):
        def measure():
            app = self.start_app()
            sizes = {0: self.driver.numbers("client", app.hwnd)[2:]}
            sizes.update({id: app.rect(id) for id in DESIGNED_PLACES})
            return app, sizes

        app, at_96 = measure()
        app.close()
        set_log_pixels(144)
        try:
            app, at_144 = measure()
            app.screenshot("dpi_150")
            app.close()
        finally:
            set_log_pixels(96)
        for id, measures in at_96.items():
            for designed, scaled in zip(measures, at_144[id]):
                self.assertLessEqual(abs(designed * 1.5 - scaled), 2, "control %d: %r at 96, %r at 144"
                                     % (id, measures, at_144[id]))

    # -- batch ------------------------------------------------------------------------------------

    def test_batch_of_five_writes_five_text_files(self):
        self.answer(GENERAL, '{"log_id":1,"words_result":[{"words":"批量"}]}', delay_ms=300)
        pictures = os.path.join(self.folder, "pics")
        os.makedirs(pictures)
        names = ["a.png", "b.png", "c.png", "d.png", "e.png"]
        for i, name in enumerate(names):
            self.write_picture(name, seed=i, folder=pictures)
        app = self.start_app()
        app.type_into(CONCURRENCY, "2")
        app.click(BATCH)
        app.choose_folder(pictures)
        for name in names:
            output = os.path.join(pictures, name[:-3] + "txt")
            wait_until(output, lambda: os.path.exists(output), 30)
        wait_until("five output lines", lambda: app.text(RESULT_BOX).count("输出路径=") == 5, 20)
        for name in names:
            with open(os.path.join(pictures, name[:-3] + "txt"), "rb") as f:
                self.assertEqual(f.read().decode("gbk"), "批量\r\n")
        text = app.text(RESULT_BOX)
        for i in range(1, 6):
            self.assertIn("%d线程\r\n" % i, text)
        self.assertLessEqual(control("/_control/concurrency?prefix=" + self.prefix)["max_in_flight"], 2)
        app.screenshot("batch")
        app.close()

    def test_batch_hand_out_runs_from_the_message_loop(self):
        # One place, slow answers: the hand-out waits while the window goes on working.
        self.answer(GENERAL, '{"log_id":1,"words_result":[]}', delay_ms=20000)
        pictures = os.path.join(self.folder, "pics")
        os.makedirs(pictures)
        for i in range(3):
            self.write_picture("p%d.png" % i, seed=i, folder=pictures)
        app = self.start_app()
        app.type_into(CONCURRENCY, "1")
        app.click(BATCH)
        app.choose_folder(pictures)
        wait_until("the first request", lambda: len(self.requests(GENERAL)) == 1)
        # A second 批量 while the first hands out is refused with a message.
        app.click(BATCH)
        box = wait_until("the refusal", app.popup)
        self.assertIn("批量识别正在分配任务", self.driver.call("dialogtext", box))
        self.driver.call("command", box, 1)
        wait_until("the refusal to close", lambda: not app.popup())
        # The hand-out reads the box again on a timer of its own: through one recheck, still one place,
        # still one worker.
        hold_for("one request", lambda: len(self.requests(GENERAL)) == 1, 3.5)
        # A larger number in the box releases the waiting hand-out at the next recheck.
        app.type_into(CONCURRENCY, "3")
        wait_until("all three requests", lambda: len(self.requests(GENERAL)) == 3, 10)
        app.key("Escape")
        self.assertEqual(app.wait_for_exit(), 0)

    def test_closing_while_a_batch_of_ten_runs(self):
        self.answer(GENERAL, '{"log_id":1,"words_result":[]}', delay_ms=20000)
        pictures = os.path.join(self.folder, "pics")
        os.makedirs(pictures)
        for i in range(10):
            self.write_picture("p%d.png" % i, seed=i, folder=pictures)
        app = self.start_app()
        app.click(BATCH)
        app.choose_folder(pictures)
        wait_until("three requests at once", lambda: len(self.requests(GENERAL)) >= 3)
        started = time.monotonic()
        app.key("Escape")
        self.assertEqual(app.wait_for_exit(), 0)
        self.assertLess(time.monotonic() - started, EXIT_DEADLINE_S)


if __name__ == "__main__":
    sys.exit(run_suite())
