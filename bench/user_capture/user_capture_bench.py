#!/usr/bin/env python3
"""What a user waits for on the offline route, measured on the real qingwu-ocr.exe under Wine: F1, a
drag over a 400 x 100 selection of two lines of UI text (16 px, Chinese and English) in 编辑框2,
release, with 识别完复制 on; the time from the release until the text is in 编辑框2 and on the
clipboard (ui_driver.exe marks the moment before the release, which goes to the X server straight
through the X test extension, and watches the clipboard). Measured for
a capture taken 5 s after the window was shown in a fresh process, and in each of several more fresh
processes for the first capture once the engine's warm-up has ended (read from the settings window's
state box, 30 s deadline) and the captures that follow; beside them the engine's own time for the
same pixels (bench_local_engine.exe on the selection saved from the screen), a reading after each warm
capture, so that both meet the machine's load of the same moments. Prints the figures and the ratios
they are judged by: a warm capture against the engine's own time (the window's overhead, goal <= 1.2)
and the first capture against a warm one (goal <= 1.2); and the program's peak memory with the
engine warm (goal <= 300 MB).

    user_capture_bench.py --bin build/windows/bin --wine-env scripts/wine-env --work DIR [--captures N] [--rounds N]
"""

import argparse
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
import wine_app as harness  # noqa: E402
from settings_file import write_settings  # noqa: E402
from wine_app import (RESULT_BOX, SETTINGS_MENU, click_caption, pointer_step, stable_screen,  # noqa: E402
                      wait_until, xdotool)

SAMPLE = "设置已保存，重启程序后生效。\r\nSettings saved; restart the program to apply.\r\n"
SELECTION = (400, 100)
SETTINGS_CLASS = "QingwuOcrSettingsWindow"
OVERLAY_CLASS = "QingwuOcrCaptureOverlay"
LOCAL_STATUS = 3022
ENGINE_READY = "本地识别引擎已就绪"
CLIPBOARD_BEFORE = "(before the capture)"


class PointerRelease:
    """Lets the left button go through the X test extension, in this process. xdotool is a new process
    at each call, and the 10-20 ms of its start and its connection to the X server would count as the
    window's time: the user's wait starts when the button comes up."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display " + os.environ.get("DISPLAY", "(none)"))

    def release_left(self):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XSync(self.display, 0)  # the server has the release when this returns

    def close(self):
        self.x11.XCloseDisplay(self.display)


class Bench:
    """The harness's App wants a test case: this one holds the driver and checks what App checks."""

    def __init__(self, driver):
        self.driver = driver

    def assertEqual(self, first, second):  # noqa: N802 (the harness's name)
        if first != second:
            raise AssertionError("%r != %r" % (first, second))


def fresh_program(work):
    """A program folder as a user unzips it: the exe, the engine, 识别完复制 on, nothing else."""
    folder = os.path.join(work, "program")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    harness.with_offline_engine(folder)
    write_settings(folder, {"识别完复制": "复制"})
    return folder


def prepare(app):
    """编辑框2 wide enough for the selection, at the screen's top left, holding the sample."""
    app.driver.call("move", app.hwnd, 0, 0)
    app.driver.call("resize", app.hwnd, 480, 292)
    app.driver.call("settext", app.hwnd, RESULT_BOX, SAMPLE)
    stable_screen()


def selection_origin(app):
    left, top = app.driver.numbers("screenrect", app.hwnd, RESULT_BOX)[:2]
    return left + 2, top + 2


def save_selection(app, path):
    """The pixels a capture of the sample cuts, from the X screen (the overlay freezes the same)."""
    x, y = selection_origin(app)
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (SELECTION + (x, y)), path],
                   check=True, timeout=60)


def capture(app, pointer):
    """One capture of the sample; the milliseconds from the release until it is on the clipboard."""
    driver = app.driver
    driver.call("settext", app.hwnd, RESULT_BOX, SAMPLE)
    driver.call("setclipboard", CLIPBOARD_BEFORE)
    stable_screen()
    click_caption(driver, app.hwnd)
    x, y = selection_origin(app)
    xdotool("key", "F1")
    wait_until("the overlay", lambda: driver.call("find", OVERLAY_CLASS) != "0")
    xdotool("mousemove", x, y)
    pointer_step()
    xdotool("mousedown", 1)
    for step in (0.3, 0.7, 1.0):
        pointer_step()
        xdotool("mousemove", x + int(SELECTION[0] * step), y + int(SELECTION[1] * step))
    pointer_step()
    driver.call("mark")
    pointer.release_left()
    return float(driver.call("waitcopied", app.hwnd, RESULT_BOX, CLIPBOARD_BEFORE, 60000, deadline_s=70))


def warmed_up(app):
    """Waits (30 s at most) until the settings window says the engine is ready, then closes it."""
    app.driver.call("command", app.hwnd, SETTINGS_MENU)
    settings = wait_until("the settings window", lambda: int(app.driver.call("find", SETTINGS_CLASS)))
    wait_until("the warm-up to end", lambda: app.driver.call("text", settings, LOCAL_STATUS) == ENGINE_READY, 30)
    app.driver.call("close", settings)
    wait_until("the settings window to close", lambda: app.driver.call("find", SETTINGS_CLASS) == "0")


class EngineReader:
    """bench_local_engine.exe --on-request, one process for the run: the engine's own time for the
    selection, taken in turns with the captures, so that both meet the machine's load of the moment."""

    def __init__(self, bin_folder):
        self.program = harness.Driver([os.path.abspath(os.path.join(bin_folder, "bench_local_engine.exe")),
                                       "--on-request"])
        self.program.answer(("loading the engine",), deadline_s=120)

    def read(self, picture):
        # Forward slashes: Wine takes them, and a path then needs no escaping on the way.
        return float(self.program.call("Z:" + picture, deadline_s=60))

    def close(self):
        self.program.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--wine-env", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--captures", type=int, default=4, help="warm captures in each round")
    parser.add_argument("--rounds", type=int, default=5, help="fresh processes with a first capture each")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    harness.ARGS = argparse.Namespace(exe=os.path.abspath(os.path.join(args.bin, "qingwu-ocr.exe")),
                                      wine_env=os.path.abspath(args.wine_env))
    harness.ARGS.driver = os.path.abspath(os.path.join(args.bin, "ui_driver.exe"))
    bench = Bench(harness.Driver())
    pointer = PointerRelease()
    engine = EngineReader(args.bin)
    selection = os.path.join(work, "selection.png")

    # A fresh process: one capture 5 s after the window is shown, whatever the warm-up has done by then.
    app = harness.App(bench, fresh_program(work))
    shown = time.monotonic()
    prepare(app)
    time.sleep(max(0.0, shown + 5 - time.monotonic()))
    at_five_seconds = capture(app, pointer)
    app.close()

    # Fresh processes, each: the first capture once the warm-up has ended, then warm ones, each warm
    # one followed by the engine's own reading of the same pixels. One first capture a process, and a
    # shared machine's noise is as large as what is measured: several rounds.
    firsts, warm, engine_readings, peaks = [], [], [], []
    for round_index in range(args.rounds):
        app = harness.App(bench, fresh_program(work))
        prepare(app)
        warmed_up(app)
        if round_index == 0:
            save_selection(app, selection)
            engine.read(selection)  # its first reading, which is no warm one
        firsts.append(capture(app, pointer))
        for _ in range(args.captures):
            warm.append(capture(app, pointer))
            engine_readings.append(engine.read(selection))
        recognized = app.text(RESULT_BOX)
        peaks.append(app.driver.numbers("memory", app.hwnd))
        app.close()
    engine.close()
    pointer.close()
    bench.driver.close()

    warm_ms = statistics.median(warm)
    first_ms = statistics.median(firsts)
    engine_ms = statistics.median(engine_readings)
    peak_working_kib = max(working for working, _ in peaks)
    peak_commit_kib = max(commit for _, commit in peaks)

    print("capture of %d x %d pixels of UI text, release until the text is in 编辑框2 and on the clipboard:"
          % SELECTION)
    print("  recognised: %r" % recognized)
    print("  5 s after the window was shown (fresh process): %7.1f ms" % at_five_seconds)
    print("  first capture after the warm-up (median of %d):  %7.1f ms  (%s)"
          % (len(firsts), first_ms, ", ".join("%.0f" % t for t in firsts)))
    print("  following captures (median of %d):              %7.1f ms  (%s)"
          % (len(warm), warm_ms, ", ".join("%.0f" % t for t in warm)))
    print("  the engine on the same pixels, a reading after each warm capture (median of %d): %.1f ms  (%s)"
          % (len(engine_readings), engine_ms, ", ".join("%.0f" % t for t in engine_readings)))
    print("  the program's peak memory with the engine warm: working set %.0f MB, commit %.0f MB (goal <= 300 MB)"
          % (peak_working_kib / 1024, peak_commit_kib / 1024))
    print("ratio warm capture / engine on the pixels: %.2f (goal <= 1.2)" % (warm_ms / engine_ms))
    print("ratio first capture after the warm-up / warm capture: %.2f (goal <= 1.2)" % (first_ms / warm_ms))
    print("warm capture against the 300 ms aim: %.2f" % (warm_ms / 300.0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
