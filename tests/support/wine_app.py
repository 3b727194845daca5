"""The window program's end-to-end harness: the real qingwu-ocr.exe under Wine, on an X display.

A scenario copies the exe into a fresh program folder, starts it the way a user does and drives it with
real X input (xdotool: clicks at the controls' places, typing, drags, the wheel, Esc) on Wine's virtual
desktop, which sits at the X screen's origin (1280 x 800), so X root coordinates are the program's
screen coordinates and an X screenshot shows what the program's screen shows. Where X input cannot
reach, ui_driver.exe (tests/app/ui_driver_win32.cpp) finds windows and controls, reads their texts,
places and input state, reads the clipboard, drops files through OLE and holds a hotkey. The local test
server (test_server.py) stands for the platform. Every wait has a deadline and fails with a message.

A suite subclasses ProgramTestCase and ends with `sys.exit(wine_app.run_suite())`, which reads

    --exe qingwu-ocr.exe --driver ui_driver.exe --server-dir DIR --wine-env scripts/wine-env
    --screenshots DIR [unittest arguments, e.g. -k topmost]
"""

import argparse
import base64
import json
import os
import queue
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

# The paths the suite was given (run_suite sets them once, before any test runs).
ARGS = None

# Control ids of the main window (src/app/main_window.h).
RESULT_BOX, PREVIEW, LOAD, CAPTURE, CLEAR, BATCH, TOPMOST, EXCEL, SOGOU = range(1001, 1010)
CONCURRENCY_LABEL, CONCURRENCY, RETRIES_LABEL, RETRIES, HOTKEY_LABEL = range(1010, 1015)
SETTINGS_MENU, ABOUT_MENU = 2001, 2002
OPEN_DIALOG_FILE_NAME = 0x47C  # the open dialog's file name box (cmb13)
MAIN_CLASS = "QingwuOcrMainWindow"

SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 800
START_DEADLINE_S = 30
EXIT_DEADLINE_S = 8  # the program's own bound is 3 s; Wine adds its process teardown
# Wine takes a button press for the start of a drag, and a move for part of it, only when the pointer's
# next event comes a moment later; no window state tells that Wine is ready for the next step.
POINTER_STEP_S = 0.2
SETTLE_LOOK_S = 0.3  # between two looks at the screen that must agree


def poll(condition, deadline_s, interval_s=0.1):
    """Polls condition() until it gives a true value or the deadline passes; its last value."""
    end = time.monotonic() + deadline_s
    while True:
        last = condition()
        if last or time.monotonic() >= end:
            return last
        time.sleep(interval_s)


def wait_until(what, condition, deadline_s=30, interval_s=0.1, state=None):
    """Polls condition() until it gives a true value, which is returned; fails after the deadline,
    saying what state() shows then. The deadline catches a hang: a loaded machine may be slow."""
    last = poll(condition, deadline_s, interval_s)
    if last:
        return last
    shown = state() if state else last
    raise AssertionError("timed out after %.0f s waiting for %s (last: %r)" % (deadline_s, what, shown))


def hold_for(what, condition, seconds, interval_s=0.1):
    """Checks that condition() stays true for `seconds`, failing at the first look that finds it
    false: for a rule the program checks on a timer of its own, which nothing outside can see."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not condition():
            raise AssertionError("%s ended after %.1f of %.1f s" % (what, seconds - (end - time.monotonic()), seconds))
        time.sleep(interval_s)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


# ---------------------------------------------------------------------------------------------
# The local test server


def server_state():
    with open(os.path.join(ARGS.server_dir, "server.json")) as f:
        return json.load(f)


def control(path, payload=None):
    url = "http://127.0.0.1:%d%s" % (server_state()["http_port"], path)
    data = None if payload is None else json.dumps(payload).encode()
    method = "POST" if data is not None or "forget" in path else "GET"
    with urllib.request.urlopen(urllib.request.Request(url, data=data, method=method), timeout=30) as response:
        return json.loads(response.read() or b"{}")


# ---------------------------------------------------------------------------------------------
# ui_driver.exe, one process for the whole run


class Driver:
    """A Windows program answering one command a line on stdin with "ok VALUE" or "error WHY": by
    default ui_driver.exe; `command` names another such program and its arguments."""

    def __init__(self, command=None):
        command = command or [ARGS.driver]
        self.name = os.path.basename(command[0])
        self.process = subprocess.Popen([ARGS.wine_env, "run"] + command, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.decode("utf-8").rstrip("\r\n"))
        self.lines.put(None)

    def call(self, *fields, deadline_s=30):
        # One command a line: line breaks and backslashes in a field travel escaped.
        escaped = (str(f).replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n") for f in fields)
        self.process.stdin.write(("\t".join(escaped) + "\n").encode("utf-8"))
        self.process.stdin.flush()
        return self.answer(fields, deadline_s)

    def answer(self, fields=(), deadline_s=30):
        """The next answer (to `fields`, or one the program gives unasked, such as that it is ready)."""
        try:
            line = self.lines.get(timeout=deadline_s)
        except queue.Empty:
            raise AssertionError("%s gave no answer to %r within %d s" % (self.name, fields, deadline_s))
        if line is None:
            raise AssertionError("%s ended while answering %r" % (self.name, fields))
        status, _, value = line.partition(" ")
        if status != "ok":
            raise AssertionError("%s %r: %s" % (self.name, fields, value))
        return value.replace("\\r", "\r").replace("\\n", "\n").replace("\\\\", "\\")

    def numbers(self, *fields):
        return tuple(int(n) for n in self.call(*fields).split())

    def input_state(self, window, control_id=0):
        """What the window's thread does with input: (the window holding the mouse capture, whether
        the keyboard focus is in control_id, whether a move or size loop runs)."""
        capture, focused, moving = self.numbers("input", window, control_id)
        return capture, focused == 1, moving == 1

    def close(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()


# ---------------------------------------------------------------------------------------------
# X input and the X screen


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=30)


def type_text(text):
    """Types `text` with the keyboard (read from stdin, so a text may start with "-")."""
    subprocess.run(["xdotool", "type", "--delay", "50", "--file", "-"], input=text.encode("utf-8"), check=True,
                   timeout=30)


def pointer_step():
    """The pause Wine needs between two pointer events of one drag (see POINTER_STEP_S)."""
    time.sleep(POINTER_STEP_S)


def drag(points, at_point=None):
    """A left-button drag through `points` (screen pixels), each step apart as a hand would be;
    `at_point(i)` runs once the pointer is at points[i]."""
    xdotool("mousemove", *points[0])
    pointer_step()
    xdotool("mousedown", 1)
    try:
        for i, point in enumerate(points[1:], start=1):
            pointer_step()
            xdotool("mousemove", *point)
            if at_point:
                at_point(i)
        pointer_step()
    finally:
        xdotool("mouseup", 1)  # a button left down would spoil every later test


def screen_rgb():
    """The X screen as rows of RGB bytes."""
    done = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], capture_output=True, timeout=60,
                          check=True)
    assert len(done.stdout) == SCREEN_WIDTH * SCREEN_HEIGHT * 3, len(done.stdout)
    return done.stdout


def pixel(rgb, x, y):
    at = (y * SCREEN_WIDTH + x) * 3
    return tuple(rgb[at:at + 3])


def region(rgb, left, top, right, bottom):
    return [rgb[(y * SCREEN_WIDTH + left) * 3:(y * SCREEN_WIDTH + right) * 3] for y in range(top, bottom)]


def stable_screen(deadline_s=30):
    """The screen once two looks in a row, a moment apart, agree (nothing is still being painted)."""
    end = time.monotonic() + deadline_s
    last = screen_rgb()
    while time.monotonic() < end:
        time.sleep(SETTLE_LOOK_S)
        now = screen_rgb()
        if now == last:
            return now
        last = now
    raise AssertionError("the screen still changed after %d s" % deadline_s)


def screen_pixel(x, y):
    """The red, green and blue of one pixel of the X screen."""
    rgb = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "rgb:-"],
                         capture_output=True, check=True, timeout=30).stdout
    return tuple(rgb[:3])


def save_screenshot(name, crop=None):
    """The X screen, or the part `crop` (left, top, width, height), as <screenshots>/<name>.png."""
    os.makedirs(ARGS.screenshots, exist_ok=True)
    where = ["-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1])] if crop else []
    subprocess.run(["import", "-window", "root", *where, os.path.join(ARGS.screenshots, name + ".png")],
                   check=True, timeout=60)


def click_caption(driver, window, even_if_active=False):
    """Makes the window the active one, clicking its caption as a user does before pressing a key:
    Wine hands keys, and so a hotkey, only to a desktop with an active window. A press on a caption
    starts the window's move loop and the release ends it: each is waited for, so that no later input
    lands in the loop. An active window is left alone unless told (a second click soon after would
    be a double click, which maximizes it)."""
    active = lambda: driver.call("foreground") == str(window)
    if active() and not even_if_active:
        return
    left, top, width = driver.numbers("screenrect", window)[:3]
    moving = lambda: driver.input_state(window)[2]
    xdotool("mousemove", left + width // 2, top + 8)
    xdotool("mousedown", 1)
    try:
        wait_until("the move loop of %s" % window, moving)
    finally:
        xdotool("mouseup", 1)
    wait_until("the move loop of %s to end" % window, lambda: not moving())
    wait_until("%s active" % window, active)


# ---------------------------------------------------------------------------------------------
# The Wine prefix


def wine(*arguments):
    """A Windows program (reg, ...) run in the prefix; its completed process."""
    return subprocess.run([ARGS.wine_env, "run"] + list(arguments), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)


def set_log_pixels(dpi):
    """The prefix's DPI, read by every program started from now on. Wine's reg tool now and then
    fails at once on a busy machine: up to three tries, each failure said on stderr."""
    for attempt in range(3):
        done = wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                    str(dpi), "/f")
        if done.returncode == 0:
            return
        print("reg add LogPixels %d failed (%d): %r %r" % (dpi, done.returncode, done.stdout, done.stderr),
              file=sys.stderr)
        time.sleep(1)  # a retry after a failure, not a wait: the next try gets a calmer moment
    raise AssertionError("reg add LogPixels %d failed three times" % dpi)


def with_offline_engine(folder):
    """The runtime and the models beside the program, as the release folder holds them."""
    bin_folder = os.path.dirname(ARGS.exe)
    shutil.copy(os.path.join(bin_folder, "onnxruntime.dll"), folder)
    shutil.copytree(os.path.join(bin_folder, "ocr-models"), os.path.join(folder, "ocr-models"))


# ---------------------------------------------------------------------------------------------
# One running program


class App:
    def __init__(self, test, folder, environment=None):
        self.test = test
        self.driver = test.driver
        self.folder = folder
        self.exe = os.path.join(folder, "qingwu-ocr.exe")
        shutil.copy(ARGS.exe, self.exe)
        # Started the way a user starts it: from somewhere else, with no arguments.
        self.process = subprocess.Popen([ARGS.wine_env, "run", windows_path(self.exe)], cwd="/",
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=dict(os.environ, **(environment or {})))
        self.hwnd = wait_until("the main window", lambda: int(self.driver.call("find", MAIN_CLASS)),
                               START_DEADLINE_S)
        wait_until("the main window to be shown", lambda: self.state(0).startswith("visible"))

    # Reading, through the driver
    def text(self, id=0):
        return self.driver.call("text", self.hwnd, id)

    def title(self):
        return self.text(0)

    def state(self, id):
        return self.driver.call("state", self.hwnd, id)

    def rect(self, id):
        """A control's place in the client area; id 0: the window's outer place on screen."""
        return self.driver.numbers("rect", self.hwnd, id)

    def checked(self, id):
        return self.driver.call("check", self.hwnd, id) == "1"

    def topmost(self):
        return self.driver.call("topmost", self.hwnd) == "1"

    def popup(self):
        return int(self.driver.call("popup", self.hwnd))

    # Real X input (the virtual desktop sits at the X screen's origin)
    def centre(self, id):
        left, top, width, height = self.driver.numbers("screenrect", self.hwnd, id)
        return left + width // 2, top + height // 2

    def click(self, id):
        x, y = self.centre(id)
        xdotool("mousemove", x, y, "click", 1)

    def key(self, *keys):
        xdotool("key", "--delay", 60, *keys)

    def type_into(self, id, text):
        """Clicks into an edit box, empties it and types `text`."""
        self.click(id)
        self.key("End", *(["BackSpace"] * 8))
        type_text(text)

    def wait_for_keys(self, window, control_id=0):
        """Waits until keys pressed now reach `window`'s control (0: the window or anything in it)."""
        wait_until("the keyboard at %s" % window, lambda: self.driver.call("foreground") == str(window)
                   and self.driver.input_state(window, control_id)[1])

    def open_dialog(self):
        """载入 clicked; the open dialog, once it takes typed keys in its file name box."""
        self.click(LOAD)
        dialog = wait_until("the open dialog", self.popup)
        self.wait_for_keys(dialog, OPEN_DIALOG_FILE_NAME)
        return dialog

    def load_via_dialog(self, file_name):
        """载入, then the file's name typed into the open dialog (which starts in the program folder)."""
        dialog = self.open_dialog()
        type_text(file_name)
        wait_until("%r typed" % file_name,
                   lambda: self.driver.call("text", dialog, OPEN_DIALOG_FILE_NAME) == file_name)
        self.key("Return")
        wait_until("the open dialog to close", lambda: not self.popup())

    def choose_folder(self, path):
        """批量's folder browser: walks the tree from / to `path` by typing each folder's name, each
        step once the tree shows the last one's result."""
        browser = wait_until("the folder browser", self.popup)
        self.wait_for_keys(browser)
        selected = lambda: self.driver.call("treeselection", browser)
        desktop = wait_until("the desktop selected", selected)
        self.key("Down")  # the desktop's first child is /
        wait_until("/ selected", lambda: selected() not in ("", desktop), state=selected)
        for name in path.strip("/").split("/"):
            self.key("Right")
            # The tree lists a folder's children once it has taken Right, and a name typed before
            # that finds nothing: typed again until chosen. The tree starts a new search only after
            # a pause in typing, which the wait for the choice makes.
            wait_until("%r chosen" % name, lambda: type_text(name) or poll(lambda: selected() == name, 2),
                       state=selected)
        self.key("Return")
        wait_until("the folder browser to close", lambda: not self.popup())

    def wait_for_title(self, pattern, deadline_s=20):
        return wait_until("a title matching %r" % pattern, lambda: re.fullmatch(pattern, self.title()), deadline_s)

    def screenshot(self, name):
        """The main window as people see it once painted: a picture for people, not a check."""
        stable_screen()
        save_screenshot(name, self.rect(0))

    def wait_for_exit(self, deadline_s=EXIT_DEADLINE_S):
        try:
            return self.process.wait(timeout=deadline_s)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end within %d s of its main window closing" % deadline_s)

    def close(self):
        """Closes the main window and checks that the program ends cleanly."""
        if self.process.poll() is None:
            self.driver.call("close", self.hwnd)
            self.test.assertEqual(self.wait_for_exit(), 0)

    def kill(self):
        if self.process.poll() is None:
            self.driver.call("close", self.hwnd)
            try:
                self.process.wait(timeout=EXIT_DEADLINE_S)
            except subprocess.TimeoutExpired:
                self.process.kill()


# ---------------------------------------------------------------------------------------------
# A suite's test case


class ProgramTestCase(unittest.TestCase):
    """A fresh program folder for each test, and the test server's answers and requests under a path
    prefix of the test's own, forgotten afterwards."""

    NAME = "app"  # the start of the folder's name and of the server prefix

    @classmethod
    def setUpClass(cls):
        cls.driver = Driver()

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="qw-%s-" % self.NAME)
        self.prefix = "/%s-%s-%d" % (self.NAME, self._testMethodName, random.randrange(10**6))

    def tearDown(self):
        control("/_control/forget?prefix=" + self.prefix)
        shutil.rmtree(self.folder, ignore_errors=True)

    def api_host(self):
        """The settings' api_host that sends the program's requests to this test's prefix."""
        return "localhost:%d%s" % (server_state()["https_port"], self.prefix)

    def answer(self, path, json_text, delay_ms=0):
        control("/_control/answer", {"path": self.prefix + path, "status": 200, "delay_ms": delay_ms,
                                     "headers": [["Content-Type", "application/json;charset=utf-8"]],
                                     "body": json_text})

    def received(self, path=""):
        """The requests that arrived under `path`, each body as bytes."""
        found = control("/_control/requests?prefix=" + self.prefix + path)["requests"]
        return [dict(r, body=base64.b64decode(r["body_base64"])) for r in found]


def run_suite():
    """Reads the paths, then runs the calling script's tests; the exit status."""
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--exe", "--driver", "--server-dir", "--wine-env", "--screenshots"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("exe", "driver", "server_dir", "wine_env", "screenshots"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    if not os.environ.get("DISPLAY"):
        print("no X display: the end-to-end tests need one (scripts/test starts Xvfb)")
        return 1
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1
