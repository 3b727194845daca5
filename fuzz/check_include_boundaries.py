#!/usr/bin/env python3
"""Fails when a source under src/ includes across a boundary the architecture forbids.

Each subsystem is a folder of src/ and is named by the first part of an include ("web/..." is web).
The boundaries (README, "Architecture"):
  - the portable core never includes the window program (only src/app includes "app/...");
  - common is the base: it includes no other subsystem;
  - the engine knows nothing of the online route: no recognition, web or json;
  - web and json are independent of each other;
  - Windows headers only in src/app and the platform twins (*_win32.*, *_wininet.*).
Usage: check_include_boundaries.py [SRC_DIR]   Prints one line per offending include.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
WINDOWS_HEADERS = {"windows.h", "wininet.h", "winhttp.h", "shlobj.h", "shellapi.h", "commctrl.h", "objbase.h",
                   "ole2.h", "wincrypt.h", "winreg.h"}
CORE = {"common", "web", "json", "engine", "recognition", "config", "cli", "service"}
SUBSYSTEMS = CORE | {"app"}

# (subsystems that include, subsystem included, why)
FORBIDDEN = [(CORE, "app", "the core never includes the window program")]
FORBIDDEN += [({"common"}, other, "common is the base of every subsystem") for other in sorted(SUBSYSTEMS - {"common"})]
FORBIDDEN += [({"engine"}, other, "the engine knows nothing of the online route")
              for other in ("recognition", "web", "json")]
FORBIDDEN += [({"web"}, "json", "web and json are independent"), ({"json"}, "web", "web and json are independent")]


def is_platform_twin(path):
    name = os.path.basename(path)
    return "_win32." in name or "_wininet." in name


def violations(src_dir):
    for root, _, files in os.walk(src_dir):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".rc")):
                continue
            path = os.path.join(root, name)
            subsystem = os.path.relpath(path, src_dir).split(os.sep)[0]
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    bracket, target = match.groups()
                    where = "%s:%d: %s" % (os.path.relpath(path, src_dir), number, line.strip())
                    if bracket == "<":
                        if target.lower() in WINDOWS_HEADERS and subsystem != "app" and not is_platform_twin(path):
                            yield where + "  (Windows headers only in src/app and the *_win32 twins)"
                        continue
                    included = target.split("/")[0]
                    for includers, forbidden, why in FORBIDDEN:
                        if subsystem in includers and included == forbidden:
                            yield "%s  (%s)" % (where, why)


def main():
    src_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    found = list(violations(src_dir))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
