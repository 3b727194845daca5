#!/usr/bin/env python3
"""End-to-end tests of the capture overlay and the settings window, on the harness of
tests/support/wine_app.py (the real qingwu-ocr.exe under Wine in a fresh program folder, X input through
xdotool, ui_driver.exe where X input cannot reach, the local test server as the platform).

    capture_e2e_test.py --exe qingwu-ocr.exe --driver ui_driver.exe --server-dir DIR
                        --wine-env scripts/wine-env --screenshots DIR [unittest arguments]
"""

import base64
import os
import struct
import subprocess
import sys
import time
import urllib.parse
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import wine_app  # noqa: E402
from settings_file import write_settings  # noqa: E402
from wine_app import (ABOUT_MENU, EXIT_DEADLINE_S, MAIN_CLASS, PREVIEW, RESULT_BOX, SETTINGS_MENU,  # noqa: E402
                      TOPMOST, App, ProgramTestCase, click_caption, control, drag, pixel, pointer_step, region,
                      run_suite, save_screenshot, screen_rgb, set_log_pixels, stable_screen, wait_until, wine,
                      xdotool)

# Window classes and control ids of src/app/capture_overlay.h and settings_window.h.
OVERLAY_CLASS = "QingwuOcrCaptureOverlay"
SETTINGS_CLASS = "QingwuOcrSettingsWindow"
(OCR_GROUP, GENERAL_RADIO, ACCURATE_RADIO, API_KEY_LABEL, API_KEY_EDIT, SECRET_KEY_LABEL, SECRET_KEY_EDIT,
 RESTORE, KEY_HELP, SAVE_KEYS, HOTKEY_GROUP, SAVE_HOTKEY, HOTKEY_LIST, OTHER_GROUP, TRAY, AUTOSTART, COPY_RESULT,
 HIDE_TIPS, LOCAL, LAYOUT_LABEL, LAYOUT_LIST, LOCAL_STATUS) = range(3001, 3023)

# The settings window's controls: designed place (client coordinates at 96 DPI, those inside a group
# box moved by the group box's place) and text.
SETTINGS_CONTROLS = {
    OCR_GROUP: ((4, 3, 232, 149), "ocr参数"), GENERAL_RADIO: ((41, 25, 72, 24), "普通识别"),
    ACCURATE_RADIO: ((131, 23, 88, 24), "高精度识别"), API_KEY_LABEL: ((20, 56, 48, 24), "API Key"),
    API_KEY_EDIT: ((81, 58, 144, 24), ""), SECRET_KEY_LABEL: ((14, 81, 64, 24), "Secret Key"),
    SECRET_KEY_EDIT: ((80, 84, 144, 24), ""), RESTORE: ((10, 116, 64, 24), "还原"),
    KEY_HELP: ((83, 116, 64, 24), "获取参数"), SAVE_KEYS: ((155, 116, 64, 24), "保存"),
    HOTKEY_GROUP: ((8, 154, 96, 78), "注册热键"), SAVE_HOTKEY: ((8 + 11, 154 + 43, 69, 20), "保存热键"),
    OTHER_GROUP: ((112, 154, 120, 122), "其他设置"), TRAY: ((112 + 51, 154 + 3, 72, 16), "托盘显示"),
    AUTOSTART: ((112 + 19, 154 + 17, 72, 16), "开机自启"), COPY_RESULT: ((131, 189, 85, 16), "识别完复制"),
    HIDE_TIPS: ((131, 207, 87, 16), "不显示信息"), LOCAL: ((131, 225, 87, 16), "本地识别"),
    LAYOUT_LABEL: ((131, 249, 28, 16), "排版"), LOCAL_STATUS: ((4, 280, 232, 46), ""),
}
# A drop-down list's height is its font's, whatever it was designed: only its left, top and width.
LAYOUT_LIST_PLACE = (159, 245, 66)
BUILTIN_KEYS = ("Qe7rTb2WkLpZ8sHd4MnYc3Fa", "Wq4eRz8uNm2kJd7sLa9fGh3pXc6vBn1T")

GENERAL = "/rest/2.0/ocr/v1/general_basic"
ACCURATE = "/rest/2.0/ocr/v1/accurate_basic"
TOKEN = "/oauth/2.0/token"
ANSWER = '{"log_id":1,"words_result":[{"words":"x"}]}'
EMPTY_PICTURE = "图片为空，没有可识别的内容"
RUN_KEY_PATH = r"software\microsoft\windows\CurrentVersion\Run"
RUN_KEY = "HKCU\\" + RUN_KEY_PATH
# Everyone may read the key but neither set nor delete its values.
RUN_KEY_WRITES_DENIED = "D:(D;;0x6;;;WD)(A;;KA;;;WD)"
MENU_CLASS = "#32768"  # an open menu
# Long enough for X to repeat a held key (its default delay is 660 ms).
KEY_REPEAT_HOLD_S = 1.5


def hold_escape():
    """Esc pressed and held until X repeats it, as a finger may."""
    xdotool("keydown", "Escape")
    time.sleep(KEY_REPEAT_HOLD_S)
    xdotool("keyup", "Escape")


def png_rows(data):
    """Width, height and RGB rows of an 8-bit RGB, non-interlaced PNG (what the program sends)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:16]
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 2, 0), header
    raw = zlib.decompress(idat)
    stride, rows, previous = width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up = previous[i]
            corner = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def picture_of(request):
    """The picture a recognition request carried: the form field "image", Base64."""
    fields = urllib.parse.parse_qs(request["body"].decode("ascii"), keep_blank_values=True)
    return base64.b64decode(fields["image"][0])


class WindowTest(ProgramTestCase):
    NAME = "capture"

    def setUp(self):
        super().setUp()
        self.write_ini({})
        self.app = None

    def tearDown(self):
        for window_class in (SETTINGS_CLASS, OVERLAY_CLASS):
            window = self.driver.call("find", window_class)
            if window != "0":
                self.driver.call("close", window)
        if self.app:
            self.app.kill()
        super().tearDown()

    # --- set-up helpers ---------------------------------------------------------------------------

    def write_ini(self, keys):
        keys = dict({"api_host": self.api_host()}, **keys)
        write_settings(self.folder, keys)

    def ini(self):
        with open(os.path.join(self.folder, "配置.ini"), "rb") as f:
            return f.read().decode("gbk")

    def start(self, environment=None):
        """The program in this test's folder (配置.ini as written), its main window active."""
        self.app = App(self, self.folder, environment)
        click_caption(self.driver, self.app.hwnd)
        return self.app

    def restart(self):
        self.app.close()
        wait_until("the main window to go", lambda: self.driver.call("find", MAIN_CLASS) == "0")
        return self.start()

    # --- the overlay ------------------------------------------------------------------------------

    def overlay(self):
        return self.driver.call("find", OVERLAY_CLASS)

    def open_overlay(self, key="F1"):
        xdotool("key", key)
        overlay = wait_until("the capture overlay", lambda: self.overlay() if self.overlay() != "0" else None)
        # Keys pressed next (Esc) go to the active window: the overlay once it is that.
        wait_until("the overlay active", lambda: self.driver.call("foreground") == overlay)
        return overlay

    def wait_overlay_closed(self):
        wait_until("the capture overlay to close", lambda: self.overlay() == "0",
                   state=lambda: "overlay %s, active %s" % (self.overlay(), self.driver.call("foreground")))

    def wait_pressed_on(self, window):
        """Presses the left button where the pointer is and waits until `window` holds the mouse:
        once it does, every X input sent before the press has been handled."""
        xdotool("mousedown", 1)
        try:
            capture = wait_until("a window to take the mouse", lambda: self.driver.input_state(window)[0])
        except AssertionError:
            xdotool("mouseup", 1)
            raise
        self.assertEqual(capture, int(window), "the press went to another window")

    def handled_input_marker(self):
        """Ticks and clears 置顶 with the mouse: X input reaches the program in order, so once both
        show, the program has handled every key and click sent before."""
        for ticked in (not self.ticked(self.app.hwnd, TOPMOST), self.ticked(self.app.hwnd, TOPMOST)):
            self.click_control(self.app.hwnd, TOPMOST)
            wait_until("置顶 %s" % ticked, lambda: self.ticked(self.app.hwnd, TOPMOST) == ticked,
                       state=lambda: "置顶 %s, overlay %s" % (self.ticked(self.app.hwnd, TOPMOST), self.overlay()))

    def recognized_picture(self, path=GENERAL):
        request = wait_until("a recognition request", lambda: self.received(path))[0]
        return png_rows(picture_of(request))

    def show_main_window_at_origin(self):
        # The drags below then select the window's own caption, menu and text: real content.
        self.driver.call("move", self.app.hwnd, 0, 0)
        return stable_screen()

    # --- the settings window ----------------------------------------------------------------------

    def open_settings(self):
        self.driver.call("command", self.app.hwnd, SETTINGS_MENU)
        # Shown only once created and filled.
        settings = wait_until("the settings window", lambda: int(self.driver.call("find", SETTINGS_CLASS)))
        wait_until("the settings window shown", lambda: self.driver.call("state", settings).startswith("visible"))
        click_caption(self.driver, settings)
        return settings

    def open_settings_from_the_menu(self):
        """设置 → 参数设置 with the mouse: the menu bar lies just above the client area."""
        left, top = self.driver.numbers("client", self.app.hwnd)[:2]
        xdotool("mousemove", left + 15, top - 9, "click", 1)
        wait_until("the menu", lambda: self.driver.call("state", int(self.driver.call("find", MENU_CLASS)))
                   == "visible enabled")
        xdotool("mousemove", left + 30, top + 10, "click", 1)
        settings = wait_until("the settings window", lambda: int(self.driver.call("find", SETTINGS_CLASS)))
        wait_until("the settings window shown", lambda: self.driver.call("state", settings).startswith("visible"))
        # Under Wine the main window (always on top) is now and then active again once the menu has
        # gone, over the new window: a click on its caption, as a user would give, brings it forward.
        wait_until("the menu to close", lambda: self.driver.call("find", MENU_CLASS) == "0"
                   or self.driver.call("state", int(self.driver.call("find", MENU_CLASS))) != "visible enabled")
        click_caption(self.driver, settings, even_if_active=True)
        return settings

    def click_control(self, window, control_id):
        left, top, width, height = self.driver.numbers("screenrect", window, control_id)
        xdotool("mousemove", left + width // 2, top + height // 2, "click", 1)

    def close_settings(self, settings):
        self.driver.call("close", settings)
        wait_until("the settings window to close", lambda: self.driver.call("state", settings) == "gone")

    def message_box(self, owner):
        """The title and text of the message box `owner` shows, after closing it with its OK button."""
        box = wait_until("a message box", lambda: int(self.driver.call("popup", owner)))
        text = self.driver.call("dialogtext", box)
        title = self.driver.call("text", box)
        self.driver.call("close", box)
        wait_until("the message box to close", lambda: self.driver.call("state", box) == "gone")
        return title, text

    def ticked(self, window, control_id):
        return self.driver.call("check", window, control_id) == "1"

    def assert_inside_the_window(self, settings):
        """The other settings' frame holds the layout row, and the window holds the frame."""
        group = self.driver.numbers("screenrect", settings, OTHER_GROUP)
        window = self.driver.numbers("client", settings)
        for control_id in (LAYOUT_LABEL, LAYOUT_LIST):
            left, top, width, height = self.driver.numbers("screenrect", settings, control_id)
            self.assertTrue(group[0] < left and left + width < group[0] + group[2]
                            and group[1] < top and top + height < group[1] + group[3],
                            "control %d %r outside the frame %r" % (control_id, (left, top, width, height), group))
        self.assertLess(group[1] + group[3], window[1] + window[3], "the frame %r reaches past the window's client area %r" % (group, window))


class CaptureOverlayTest(WindowTest):
    def test_a_drag_either_way_sends_the_screen_as_it_was_when_the_key_was_pressed(self):
        self.answer(GENERAL, ANSWER)
        self.start()
        for number, (start, end) in enumerate([((10, 10), (110, 60)), ((110, 60), (10, 10))]):
            with self.subTest(start=start, end=end):
                before = self.show_main_window_at_origin()
                self.open_overlay()
                middle = ((start[0] + end[0]) // 2, (start[1] + end[1]) // 2)

                def outline_drawn(i):
                    if i != 1:
                        return
                    # The red outline, 2 pixels wide, runs just outside the selection so far.
                    left, top = min(start[0], middle[0]), min(start[1], middle[1])
                    centre = (left + max(start[0], middle[0])) // 2
                    wait_until("the red outline", lambda: pixel(screen_rgb(), centre, top - 2) == (255, 0, 0))
                    if number == 0:
                        save_screenshot("capture-overlay-mid-drag")

                drag([start, middle, end], at_point=outline_drawn)
                width, height, rows = self.recognized_picture()
                self.assertEqual((width, height), (100, 50))
                self.assertEqual(rows, region(before, 10, 10, 110, 60), "not the pixels under the selection")
                self.wait_overlay_closed()
                control("/_control/forget?prefix=" + self.prefix + GENERAL)
                self.answer(GENERAL, ANSWER)

        # After a capture the preview is 17 pixels narrower than the result box.
        preview = [int(v) for v in self.driver.call("rect", self.app.hwnd, PREVIEW).split()]
        result_box = [int(v) for v in self.driver.call("rect", self.app.hwnd, RESULT_BOX).split()]
        self.assertEqual(preview, [result_box[0], result_box[1], result_box[2] - 17, result_box[3]])


    def test_a_click_without_a_drag_reports_the_empty_picture_and_sends_nothing(self):
        self.start()
        self.open_overlay()
        xdotool("mousemove", 300, 300)
        pointer_step()
        xdotool("click", 1)
        self.wait_overlay_closed()
        wait_until("the empty-picture report", lambda: EMPTY_PICTURE in self.app.text(RESULT_BOX))
        self.assertEqual(self.received(), [])

    def test_right_click_and_escape_close_without_a_request_and_a_cut_drag_does_not_go_on(self):
        self.answer(GENERAL, ANSWER)
        self.start()
        tips = self.app.text(RESULT_BOX)
        self.open_overlay()
        xdotool("mousemove", 400, 400)
        pointer_step()
        xdotool("click", 3)
        self.wait_overlay_closed()

        # Esc in the middle of a drag: the next overlay starts without it.
        overlay = self.open_overlay()
        xdotool("mousemove", 200, 200)
        pointer_step()
        self.wait_pressed_on(overlay)
        xdotool("mousemove", 300, 300)
        wait_until("the red outline", lambda: pixel(screen_rgb(), 250, 198) == (255, 0, 0))
        xdotool("key", "Escape")
        self.wait_overlay_closed()
        xdotool("mouseup", 1)
        before = stable_screen()
        overlay = self.open_overlay()
        xdotool("mousemove", 350, 350)
        pointer_step()
        xdotool("mousemove", 360, 360)
        # A press after the moves reaches the overlay after them and draws nothing by itself: once
        # the overlay holds the mouse and the screen has settled, an outline from the moves would show.
        self.wait_pressed_on(overlay)
        self.assertEqual(stable_screen(), before, "the overlay drew an outline from the cut drag")
        xdotool("key", "Escape")
        self.wait_overlay_closed()
        xdotool("mouseup", 1)

        # The window has answered since the overlay closed: what closing did on the UI thread shows.
        self.assertEqual(self.app.text(RESULT_BOX), tips)
        self.assertEqual(self.driver.call("state", self.app.hwnd, PREVIEW), "hidden enabled")
        # A capture made afterwards: once its request arrives, one the closings had started would have.
        self.open_overlay()
        drag([(20, 20), (80, 60)])
        self.wait_overlay_closed()
        wait_until("the marker capture's answer", lambda: self.app.text(RESULT_BOX) == "x\r\n")
        self.assertEqual(len(self.received()), 1)

    def test_the_key_while_the_overlay_is_open_only_activates_it(self):
        self.start()
        first = self.open_overlay()
        xdotool("key", "F1")
        self.wait_pressed_on(first)  # a second overlay would take the press
        self.assertEqual(self.overlay(), first)
        xdotool("key", "Escape")
        self.wait_overlay_closed()  # a second overlay would still be found here
        xdotool("mouseup", 1)

    def test_the_key_while_a_message_box_is_up_opens_one_overlay_and_leaves_the_box(self):
        self.start()
        self.driver.call("command", self.app.hwnd, ABOUT_MENU)  # 帮助 → 关于, a modal box
        box = wait_until("the About box", lambda: int(self.driver.call("popup", self.app.hwnd)))
        click_caption(self.driver, box)
        first = self.open_overlay()
        xdotool("key", "F1")
        self.wait_pressed_on(first)  # a second overlay would take the press
        self.assertEqual(self.overlay(), first)
        xdotool("key", "Escape")
        self.wait_overlay_closed()
        xdotool("mouseup", 1)
        # The box is still the one modal box: the key opened nothing else and closed nothing.
        self.assertEqual(int(self.driver.call("popup", self.app.hwnd)), box)
        self.driver.call("close", box)
        wait_until("the About box to close", lambda: self.driver.call("state", box) == "gone")
        self.assertEqual(self.driver.call("state", self.app.hwnd), "visible enabled")
        self.assertEqual(self.received(), [])

    def test_at_144_dpi_the_same_physical_drag_gives_the_same_pixels(self):
        self.answer(GENERAL, ANSWER)
        set_log_pixels(144)
        try:
            self.start()
            width = self.driver.numbers("screenrect", self.app.hwnd)[2]
            self.assertGreater(width, 400, "the window is not scaled: the program did not see 144 DPI")
            before = self.show_main_window_at_origin()
            self.open_overlay()
            save_screenshot("capture-overlay-144dpi")
            drag([(110, 60), (60, 30), (10, 10)])
            width, height, rows = self.recognized_picture()
            self.assertEqual((width, height), (100, 50))
            self.assertEqual(rows, region(before, 10, 10, 110, 60), "not the pixels under the selection")

            # The settings window is scaled alike.
            settings = self.open_settings()
            save_screenshot("settings-window-144dpi")
            places = {id: place for id, (place, _) in SETTINGS_CONTROLS.items()}
            places[LAYOUT_LIST] = LAYOUT_LIST_PLACE
            for control_id, place in places.items():
                scaled = self.driver.numbers("rect", settings, control_id)
                self.assertTrue(all(abs(d * 1.5 - s) <= 1 for d, s in zip(place, scaled)),
                                "control %d: %r at 144 DPI" % (control_id, scaled))
            self.assert_inside_the_window(settings)
        finally:
            set_log_pixels(96)


class SettingsWindowTest(WindowTest):
    def capture(self, active_window=None):
        """A capture of a small area, pressing the key while `active_window` (the main window unless
        told) is the active one."""
        click_caption(self.driver, active_window or self.app.hwnd)
        self.open_overlay()
        drag([(20, 20), (80, 60)])
        self.wait_overlay_closed()

    def test_the_window_opens_with_every_control_in_place_and_restore_fills_the_builtin_keys(self):
        self.start()
        settings = self.open_settings()
        self.assertEqual(self.driver.call("text", settings), "参数设置")
        for control_id, (place, text) in SETTINGS_CONTROLS.items():
            self.assertEqual(self.driver.numbers("rect", settings, control_id), place, "control %d" % control_id)
            self.assertEqual(self.driver.call("text", settings, control_id), text, "control %d" % control_id)
        self.assertEqual(tuple(self.driver.numbers("rect", settings, LAYOUT_LIST)[:3]), LAYOUT_LIST_PLACE)
        self.assert_inside_the_window(settings)
        save_screenshot("settings-window-96dpi")
        # Nothing stored yet: empty boxes, no key chosen, general recognition, nothing ticked, 按行.
        self.assertEqual(self.driver.call("text", settings, HOTKEY_LIST), "")
        self.assertEqual(self.driver.call("text", settings, LAYOUT_LIST), "按行")
        self.assertTrue(self.ticked(settings, GENERAL_RADIO))
        for check_box in (ACCURATE_RADIO, AUTOSTART, COPY_RESULT, HIDE_TIPS, TRAY):
            self.assertFalse(self.ticked(settings, check_box), "control %d" % check_box)
        self.assertEqual(self.driver.call("state", settings, TRAY), "hidden enabled")

        before = self.ini()
        self.driver.call("click", settings, RESTORE)
        wait_until("the built-in keys", lambda: (self.driver.call("text", settings, API_KEY_EDIT),
                                                 self.driver.call("text", settings, SECRET_KEY_EDIT)) == BUILTIN_KEYS)
        self.assertEqual(self.ini(), before)

    def test_saved_keys_are_used_by_the_next_recognition(self):
        self.answer(TOKEN, '{"access_token":"24.e2e-new-token","expires_in":100}', delay_ms=1500)
        self.answer(GENERAL, ANSWER)
        self.start()
        settings = self.open_settings()
        save_screenshot("settings-window")
        self.driver.call("settext", settings, API_KEY_EDIT, "my-key")
        self.driver.call("settext", settings, SECRET_KEY_EDIT, "my-secret")
        self.driver.call("click", settings, SAVE_KEYS)
        # The fetch runs on a worker: the window answers meanwhile, with 保存 greyed.
        wait_until("保存 disabled", lambda: self.driver.call("state", settings, SAVE_KEYS) == "visible disabled", 5)
        self.assertEqual(self.driver.call("text", settings, API_KEY_EDIT), "my-key")
        self.assertEqual(self.message_box(settings), ("信息：", "保存成功"))
        self.assertEqual(self.driver.call("state", settings, SAVE_KEYS), "visible enabled")
        self.assertIn("API Key=my-key\r\nSecret Key=my-secret\r\naccess_token=24.e2e-new-token\r\n", self.ini())
        self.assertEqual(self.received(TOKEN)[0]["body"],
                         b"grant_type=client_credentials&client_id=my-key&client_secret=my-secret")
        self.close_settings(settings)
        self.capture()
        request = wait_until("a recognition request", lambda: self.received(GENERAL))[0]
        self.assertTrue(request["target"].endswith("?access_token=24.e2e-new-token"), request["target"])

    def test_refused_keys_show_the_error_and_change_nothing(self):
        self.write_ini({"API Key": "old-key", "Secret Key": "old-secret", "access_token": "24.old-token"})
        self.answer(TOKEN, '{"error":"invalid_client","error_description":"unknown client id"}')
        self.start()
        before = self.ini()
        settings = self.open_settings()
        self.assertEqual(self.driver.call("text", settings, API_KEY_EDIT), "old-key")
        self.driver.call("settext", settings, API_KEY_EDIT, "wrong")
        self.driver.call("click", settings, SAVE_KEYS)
        self.assertEqual(self.message_box(settings), ("错误", "invalid_client\r\nunknown client id"))
        self.assertEqual(self.ini(), before)

    def test_closing_the_window_while_the_token_is_fetched_drops_the_answer(self):
        self.answer(TOKEN, '{"access_token":"24.too-late","expires_in":100}', delay_ms=2000)
        self.start()
        before = self.ini()
        settings = self.open_settings()
        self.driver.call("click", settings, SAVE_KEYS)
        wait_until("the token request", lambda: self.received(TOKEN))
        self.close_settings(settings)
        wait_until("the token answer", lambda: all(r["done"] for r in self.received(TOKEN)), 10)
        # The answer reaches the window as a message posted to it; one posted after it comes out
        # after it: once the About box shows, the answer has been dropped or shown.
        self.driver.call("command", self.app.hwnd, ABOUT_MENU)
        box = wait_until("the About box", lambda: int(self.driver.call("popup", self.app.hwnd)))
        self.assertEqual(self.driver.call("text", box), "关于")
        self.driver.call("close", box)
        wait_until("the About box to close", lambda: self.driver.call("state", box) == "gone")
        self.assertEqual(self.driver.call("popup", self.app.hwnd), "0")
        self.assertEqual(self.ini(), before)
        # The window opens again and works.
        settings = self.open_settings()
        self.assertEqual(self.driver.call("state", settings, SAVE_KEYS), "visible enabled")

    def test_a_key_chosen_as_a_user_does_opens_the_overlay_from_the_main_window_and_from_another_program(self):
        self.start()
        settings = self.open_settings_from_the_menu()
        # The list dropped with the mouse, the key chosen with the keyboard.
        left, top, width, _ = self.driver.numbers("screenrect", settings, HOTKEY_LIST)
        xdotool("mousemove", left + width // 2, top + 10, "click", 1)
        wait_until("the dropped list", lambda: self.driver.call("dropped", settings, HOTKEY_LIST) == "1",
                   state=lambda: save_screenshot("hotkey-list-not-dropped"))
        xdotool("key", "--delay", 100, "Down", "Down", "Return")
        wait_until("the list to close", lambda: self.driver.call("dropped", settings, HOTKEY_LIST) == "0")
        self.click_control(settings, SAVE_HOTKEY)
        box = wait_until("a message box", lambda: int(self.driver.call("popup", settings)))
        self.assertEqual(self.driver.call("dialogtext", box), "注册热键成功")
        xdotool("key", "Return")
        wait_until("the message box to close", lambda: self.driver.call("state", box) == "gone")
        self.assertIn("热键=F2\r\n", self.ini())

        # Esc from an edit box, held as a finger may hold it: the press closes the settings window and
        # its repeats, which then reach the main window, leave the program running.
        self.click_control(settings, API_KEY_EDIT)
        hold_escape()
        wait_until("the settings window to close", lambda: self.driver.call("state", settings) == "gone")
        self.handled_input_marker()
        self.assertIsNone(self.app.process.poll(), "the program ended")
        self.assertEqual(self.driver.call("state", self.app.hwnd), "visible enabled")

        click_caption(self.driver, self.app.hwnd)
        self.open_overlay("F2")
        hold_escape()  # closes the overlay; the repeats then reach the main window, which stays
        self.wait_overlay_closed()
        self.handled_input_marker()
        self.assertIsNone(self.app.process.poll(), "the program ended")
        xdotool("key", "F1")  # the old key is released
        self.handled_input_marker()
        self.assertEqual(self.overlay(), "0")

        # The key is the system's: it opens the overlay while another program is the active one.
        other = subprocess.Popen([wine_app.ARGS.wine_env, "run", "notepad"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            notepad = wait_until("another program's window", lambda: int(self.driver.call("find", "Notepad")))
            wait_until("it shown", lambda: self.driver.call("state", notepad).startswith("visible"))
            # Until it waits for input it may still take the activation back from the overlay.
            self.driver.call("idle", notepad, 30000, deadline_s=40)
            click_caption(self.driver, notepad)
            self.open_overlay("F2")
            xdotool("key", "Escape")
            self.wait_overlay_closed()
            self.driver.call("close", notepad)
            other.wait(timeout=EXIT_DEADLINE_S)
        finally:
            if other.poll() is None:
                other.kill()
        self.assertIsNone(self.app.process.poll(), "the program ended")
        self.app.close()

    def test_start_with_windows_writes_and_deletes_the_run_value_and_says_when_it_cannot(self):
        wine("reg", "delete", RUN_KEY, "/v", "ocr", "/f")
        self.start()
        settings = self.open_settings()
        self.assertFalse(self.ticked(settings, AUTOSTART))
        access = self.driver.call("keyaccess", RUN_KEY_PATH)
        self.assertTrue(access.startswith("D:"), access)  # put back at the end
        value = "HKEY_CURRENT_USER\\" + RUN_KEY_PATH + "\\ocr"
        try:
            self.click_control(settings, AUTOSTART)
            entry = wait_until("the Run value", lambda: self.run_value())
            self.assertIn("Z:" + self.app.exe.replace("/", "\\"), entry)
            wait_until("开机自启 ticked", lambda: self.ticked(settings, AUTOSTART))
            self.click_control(settings, AUTOSTART)
            wait_until("the Run value to go", lambda: self.run_value() is None)
            wait_until("开机自启 cleared", lambda: not self.ticked(settings, AUTOSTART))

            # A Run key that refuses writes: the message names the value, the box shows what the key holds.
            self.driver.call("keyaccess", RUN_KEY_PATH, RUN_KEY_WRITES_DENIED)
            self.click_control(settings, AUTOSTART)
            self.assertEqual(self.message_box(settings), ("信息：", "无法写入注册表值%s，开机自启没有设置" % value))
            self.assertFalse(self.ticked(settings, AUTOSTART))
            self.assertIsNone(self.run_value())

            self.driver.call("keyaccess", RUN_KEY_PATH, access)
            self.click_control(settings, AUTOSTART)
            wait_until("the Run value", lambda: self.run_value())
            self.driver.call("keyaccess", RUN_KEY_PATH, RUN_KEY_WRITES_DENIED)
            self.click_control(settings, AUTOSTART)
            self.assertEqual(self.message_box(settings), ("信息：", "无法删除注册表值%s，开机自启没有取消" % value))
            self.assertTrue(self.ticked(settings, AUTOSTART))
            self.assertIsNotNone(self.run_value())
        finally:
            self.driver.call("keyaccess", RUN_KEY_PATH, access)
            wine("reg", "delete", RUN_KEY, "/v", "ocr", "/f")

    def run_value(self):
        done = wine("reg", "query", RUN_KEY, "/v", "ocr")
        return done.stdout.decode("gbk", "replace") if done.returncode == 0 else None

    def test_check_boxes_store_at_once_and_hidden_tips_stay_hidden_at_the_next_start(self):
        self.start()
        self.assertIn("10、增加截图热键默认F1", self.app.text(RESULT_BOX))
        settings = self.open_settings()
        for check_box in (HIDE_TIPS, COPY_RESULT, LOCAL):
            self.driver.call("click", settings, check_box)
        wait_until("the settings stored", lambda: "信息显示=不显示" in self.ini() and "识别完复制=复制" in self.ini()
                   and "识别方式=本地" in self.ini())
        self.close_settings(settings)
        settings = self.open_settings()
        self.assertTrue(self.ticked(settings, HIDE_TIPS) and self.ticked(settings, COPY_RESULT)
                        and self.ticked(settings, LOCAL))
        self.close_settings(settings)
        self.restart()
        # No tips; only what the offline engine's warm-up says (no engine in this folder).
        wait_until("the warm-up's failure", lambda: self.app.text(RESULT_BOX))
        self.assertRegex(self.app.text(RESULT_BOX), r"^本地识别无法使用：找不到ONNX Runtime onnxruntime.dll（[^\r\n]*）\r\n$")

    def test_the_layout_list_stores_the_choice_at_once(self):
        self.write_ini({"排版": "合并为一行"})
        self.start()
        settings = self.open_settings()
        self.assertEqual(self.driver.call("text", settings, LAYOUT_LIST), "合并为一行")
        # Chosen as a user does: the list opened with a click, one item up, Return. Esc on the open
        # list closes the list, not the window.
        left, top, width, height = self.driver.numbers("screenrect", settings, LAYOUT_LIST)

        def open_list(*x_input):
            xdotool(*x_input)
            wait_until("the layout list open", lambda: self.driver.call("dropped", settings, LAYOUT_LIST) == "1")

        open_list("mousemove", left + width // 2, top + height // 2, "click", 1)
        xdotool("key", "Escape")
        wait_until("the layout list closed", lambda: self.driver.call("dropped", settings, LAYOUT_LIST) == "0")
        self.assertTrue(self.driver.call("state", settings).startswith("visible"))
        open_list("key", "F4")  # the list keeps the focus
        xdotool("key", "Up", "Return")
        wait_until("合并段落 stored", lambda: "排版=合并段落" in self.ini())
        self.assertEqual(self.driver.call("text", settings, LAYOUT_LIST), "合并段落")
        self.close_settings(settings)
        settings = self.open_settings()
        self.assertEqual(self.driver.call("text", settings, LAYOUT_LIST), "合并段落")

    def test_a_setting_that_cannot_be_stored_is_said_in_a_message(self):
        # A folder where 配置.ini should be: every write of the file fails.
        os.remove(os.path.join(self.folder, "配置.ini"))
        os.mkdir(os.path.join(self.folder, "配置.ini"))
        self.start()
        settings = self.open_settings()
        not_saved = ("信息：", "设置无法保存到Z:" + os.path.join(self.folder, "配置.ini").replace("/", "\\"))
        self.driver.call("click", settings, COPY_RESULT)
        self.assertEqual(self.message_box(settings), not_saved)
        self.driver.call("select", settings, HOTKEY_LIST, 2)
        self.driver.call("click", settings, SAVE_HOTKEY)
        self.assertEqual(self.message_box(settings), not_saved)
        self.assertEqual(self.message_box(settings), ("信息：", "注册热键成功"))

    def test_high_accuracy_takes_effect_when_the_window_closes(self):
        for path in (GENERAL, ACCURATE):
            self.answer(path, ANSWER)
        self.start()
        settings = self.open_settings()
        self.assertTrue(self.ticked(settings, GENERAL_RADIO))
        self.driver.call("click", settings, ACCURATE_RADIO)
        wait_until("高精度识别 chosen", lambda: self.ticked(settings, ACCURATE_RADIO))
        self.capture(settings)
        wait_until("a general recognition", lambda: self.received(GENERAL))
        # Esc on the settings window closes it.
        click_caption(self.driver, settings)
        xdotool("key", "Escape")
        wait_until("the settings window to close", lambda: self.driver.call("state", settings) == "gone")
        self.capture()
        wait_until("a high-accuracy recognition", lambda: self.received(ACCURATE))
        self.assertEqual(len(self.received(GENERAL)), 1)


if __name__ == "__main__":
    sys.exit(run_suite())
