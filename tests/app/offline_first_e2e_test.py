#!/usr/bin/env python3
"""End-to-end tests of the route in effect and the offline engine's warm-up, on the harness of
tests/support/wine_app.py and the window tests of capture_e2e_test.py: the real qingwu-ocr.exe under Wine in a fresh program folder with
the offline engine beside it, captures made with F1 and a mouse drag (xdotool) over text the test puts
into 编辑框2, the local test server standing for the platform.

    offline_first_e2e_test.py --exe qingwu-ocr.exe --driver ui_driver.exe --server-dir DIR
                              --wine-env scripts/wine-env --screenshots DIR [unittest arguments]
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import capture_e2e_test as windows  # noqa: E402
from capture_e2e_test import ANSWER, GENERAL, LOCAL, LOCAL_STATUS  # noqa: E402
from wine_app import (ABOUT_MENU, EXIT_DEADLINE_S, RESULT_BOX, click_caption, drag, run_suite,  # noqa: E402
                      stable_screen, wait_until, with_offline_engine)

ON_SCREEN = "离线识别第一次截图\r\nOffline capture works\r\n"
ENGINE_LOADING = "本地识别引擎加载中……"
ENGINE_READY = "本地识别引擎已就绪"
OWN_TOKEN = "24.my-own-token-of-the-user"
NO_VISUAL_CPP = {"QW_EXTRA_DLL_OVERRIDES": "msvcp140,msvcp140_1,msvcp140_atomic_wait,vcruntime140,vcruntime140_1=d"}
VISUAL_CPP_MISSING = ("本地识别无法使用：系统缺少 Microsoft Visual C++ 2015-2022 Redistributable (x64) 中的 "
                      "MSVCP140.dll、MSVCP140_1.dll、MSVCP140_ATOMIC_WAIT.dll、VCRUNTIME140.dll、VCRUNTIME140_1.dll"
                      "（onnxruntime.dll 需要它们）。请从微软官网下载并安装 Microsoft Visual C++ 2015-2022 "
                      "Redistributable (x64)：https://aka.ms/vs/17/release/vc_redist.x64.exe")
RECOGNIZED = r"识别完成耗时:\d+秒"


class OfflineFirstTest(windows.WindowTest):
    def setUp(self):
        super().setUp()
        with_offline_engine(self.folder)

    def settings_path(self):
        return os.path.join(self.folder, "配置.ini")

    def capture_text(self):
        """Puts two lines into 编辑框2 and captures them with F1 and a drag, as a user would."""
        self.driver.call("settext", self.app.hwnd, RESULT_BOX, ON_SCREEN)
        left, top = self.driver.numbers("screenrect", self.app.hwnd, RESULT_BOX)[:2]
        click_caption(self.driver, self.app.hwnd)
        stable_screen()
        self.open_overlay()
        drag([(left + 2, top + 2), (left + 240, top + 48)])
        self.wait_overlay_closed()

    def about_text(self):
        self.driver.call("command", self.app.hwnd, ABOUT_MENU)
        box = wait_until("the About box", self.app.popup)
        text = self.driver.call("dialogtext", box)
        self.driver.call("command", box, 1)
        wait_until("the About box to close", lambda: not self.app.popup())
        return text

    def status(self, settings):
        return self.driver.call("text", settings, LOCAL_STATUS)

    def test_a_fresh_folder_recognizes_the_first_capture_offline_with_no_server(self):
        os.remove(self.settings_path())  # a fresh folder: no 配置.ini at all, so no api_host either
        self.start()
        self.assertIn("识别方式：本地识别（在本机离线识别）", self.about_text())
        self.capture_text()
        self.app.wait_for_title(RECOGNIZED, deadline_s=60)
        self.assertEqual(self.app.text(RESULT_BOX), ON_SCREEN)
        settings = self.open_settings()
        self.assertTrue(self.ticked(settings, LOCAL))  # the route in effect, although nothing chose it
        self.assertEqual(self.status(settings), ENGINE_READY)
        self.close_settings(settings)
        self.app.close()
        self.assertFalse(os.path.exists(self.settings_path()))  # the rule wrote nothing

    def test_a_token_of_the_users_own_keeps_the_online_route(self):
        self.write_ini({"access_token": OWN_TOKEN})
        self.answer(GENERAL, ANSWER)
        self.start()
        self.assertIn("识别方式：在线识别", self.about_text())
        self.capture_text()
        self.app.wait_for_title(RECOGNIZED)
        request = self.received(GENERAL)[0]
        self.assertIn("access_token=" + OWN_TOKEN, request["target"])
        settings = self.open_settings()
        self.assertFalse(self.ticked(settings, LOCAL))
        self.assertEqual(self.status(settings), "")
        self.close_settings(settings)
        self.app.close()

    def test_ticking_local_warms_the_engine_up_before_the_next_capture(self):
        self.write_ini({"access_token": OWN_TOKEN})  # online in effect: nothing loads at start
        self.start()
        settings = self.open_settings()
        self.assertEqual(self.status(settings), "")
        self.driver.call("click", settings, LOCAL)
        wait_until("本地识别 ticked", lambda: self.ticked(settings, LOCAL))
        self.assertIn("识别方式=本地", self.ini())
        # The event the capture depends on: the engine said ready before any picture needed it.
        wait_until("the engine ready", lambda: self.status(settings) == ENGINE_READY, deadline_s=60,
                   state=lambda: self.status(settings))
        self.close_settings(settings)
        self.capture_text()
        self.app.wait_for_title(RECOGNIZED, deadline_s=60)
        self.assertEqual(self.app.text(RESULT_BOX), ON_SCREEN)
        self.assertEqual(self.received(), [])
        self.app.close()

    def test_closing_while_the_engine_loads_ends_the_program_within_the_bound(self):
        self.write_ini({"access_token": OWN_TOKEN})
        self.start()
        settings = self.open_settings()
        self.driver.call("click", settings, LOCAL)
        wait_until("the warm-up under way", lambda: self.status(settings) == ENGINE_LOADING,
                   state=lambda: self.status(settings))
        started = time.monotonic()
        self.driver.call("close", self.app.hwnd)
        self.assertEqual(self.app.wait_for_exit(), 0)
        self.assertLess(time.monotonic() - started, EXIT_DEADLINE_S)

    def test_without_the_visual_cpp_runtime_a_chosen_offline_route_names_what_is_missing(self):
        self.write_ini({"识别方式": "本地"})
        self.start(environment=NO_VISUAL_CPP)
        # The warm-up's failure, as soon as it happens, in 编辑框2.
        wait_until("the warm-up's failure", lambda: VISUAL_CPP_MISSING in self.app.text(RESULT_BOX),
                   state=lambda: self.app.text(RESULT_BOX))
        self.capture_text()
        self.app.wait_for_title(r"识别错误耗时:\d+秒")
        self.assertEqual(self.app.text(RESULT_BOX), "识别错误\r\n错误信息：" + VISUAL_CPP_MISSING)
        self.assertEqual(self.received(), [])  # chosen offline: nothing is sent, ever
        self.app.close()

    def test_without_the_visual_cpp_runtime_the_default_route_goes_online_and_says_why_once(self):
        self.answer(GENERAL, ANSWER)
        self.start(environment=NO_VISUAL_CPP)
        notice = VISUAL_CPP_MISSING + "\r\n因此改用在线识别\r\n"
        wait_until("the warm-up's failure", lambda: notice in self.app.text(RESULT_BOX),
                   state=lambda: self.app.text(RESULT_BOX))
        for capture in range(2):
            self.capture_text()
            wait_until("recognition %d online" % capture, lambda: len(self.received(GENERAL)) == capture + 1)
            self.app.wait_for_title(RECOGNIZED)
            wait_until("the answer shown", lambda: self.app.text(RESULT_BOX) == "x\r\n",
                       state=lambda: self.app.text(RESULT_BOX))
        self.app.close()

    def test_without_the_visual_cpp_runtime_ticking_local_says_so_in_the_settings_window(self):
        self.write_ini({"access_token": OWN_TOKEN})
        self.start(environment=NO_VISUAL_CPP)
        settings = self.open_settings()
        self.driver.call("click", settings, LOCAL)
        wait_until("the failure in the settings window", lambda: self.status(settings) == VISUAL_CPP_MISSING,
                   state=lambda: self.status(settings))
        # Said without a box in the way: both windows go on answering.
        self.assertEqual(self.driver.call("popup", settings), "0")
        self.assertEqual(self.app.popup(), 0)
        self.assertIn(VISUAL_CPP_MISSING, self.app.text(RESULT_BOX))
        self.close_settings(settings)
        self.app.close()


if __name__ == "__main__":
    sys.exit(run_suite())
