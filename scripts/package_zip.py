#!/usr/bin/env python3
"""Writes the Windows release zip: the programs, the user guide and the licences, under one folder.

Checks first that the window program imports only DLLs that every Windows has, so the zip runs on a
bare Windows; the offline engine's runtime is loaded at run time and is not an import.
"""
import argparse
import pathlib
import re
import subprocess
import sys
import zipfile

# DLLs that come with Windows itself (7 and later). Anything else imported would have to ship with us.
SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "dwmapi.dll", "gdi32.dll",
    "imm32.dll", "kernel32.dll", "msimg32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "psapi.dll", "shell32.dll",
    "shlwapi.dll", "user32.dll", "uxtheme.dll", "version.dll", "windowscodecs.dll", "wininet.dll",
    "ws2_32.dll", "bcrypt.dll", "secur32.dll", "winmm.dll", "setupapi.dll",
}

# What is linked into the executables, and where Debian keeps its licence text.
LINKED_LICENCES = {
    "nlohmann-json.txt": "/usr/share/doc/nlohmann-json3-dev/copyright",
    "mingw-w64-runtime.txt": "/usr/share/doc/mingw-w64-common/copyright",
    "gcc-runtime-libstdc++.txt": "/usr/share/doc/gcc-mingw-w64-base/copyright",
    "GPL-3.txt": "/usr/share/common-licenses/GPL-3",
}

# The offline engine's files, when the build has put them beside the program, and their licences
# (the npm packages they come from hold no licence file of their own).
ENGINE_FILES = ["onnxruntime.dll"]
ENGINE_FOLDERS = ["ocr-models"]
ENGINE_LICENCES = {
    "onnxruntime.txt": "docs/licenses/onnxruntime.txt",
    "ocr-models.txt": "docs/licenses/ocr-models.txt",
    "Apache-2.0.txt": "/usr/share/common-licenses/Apache-2.0",
}


def imported_dlls(exe: pathlib.Path) -> list[str]:
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(exe)], check=True, capture_output=True,
                          text=True).stdout
    return sorted({name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)})


def windows_text(text: str) -> bytes:
    """UTF-8 with a byte-order mark and CRLF line ends, which every Notepad reads right."""
    return b"\xef\xbb\xbf" + text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--bin", required=True, type=pathlib.Path)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()
    repo = pathlib.Path(__file__).resolve().parent.parent
    top = f"qingwu-ocr-{args.version}"

    programs = [args.bin / "qingwu-ocr.exe", args.bin / "qingwu-ocr-cli.exe"]
    for program in programs:
        foreign = [dll for dll in imported_dlls(program)
                   if dll not in SYSTEM_DLLS and not dll.startswith("api-ms-win-")]
        if foreign:
            print(f"{program.name} imports DLLs that Windows does not have: {', '.join(foreign)}", file=sys.stderr)
            return 1

    entries: list[tuple[str, bytes]] = [(f"{top}/{p.name}", p.read_bytes()) for p in programs]
    guide = (repo / "docs" / "user-guide.zh.txt").read_text(encoding="utf-8")
    entries.append((f"{top}/使用说明.txt", windows_text(guide)))
    for name, source in LINKED_LICENCES.items():
        entries.append((f"{top}/licenses/{name}", windows_text(pathlib.Path(source).read_text(encoding="utf-8"))))
    if (args.bin / ENGINE_FILES[0]).is_file():
        for name, source in ENGINE_LICENCES.items():
            text = (repo / source).read_text(encoding="utf-8")
            entries.append((f"{top}/licenses/{name}", windows_text(text)))
    for name in ENGINE_FILES:
        if (args.bin / name).is_file():
            entries.append((f"{top}/{name}", (args.bin / name).read_bytes()))
    for folder in ENGINE_FOLDERS:
        for path in sorted((args.bin / folder).rglob("*")) if (args.bin / folder).is_dir() else []:
            if path.is_file():
                entries.append((f"{top}/{path.relative_to(args.bin).as_posix()}", path.read_bytes()))

    args.out.parent.mkdir(parents=True, exist_ok=True)
    partial = args.out.with_suffix(".zip.partial")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.flag_bits |= 0x800  # names are UTF-8, so Windows shows 使用说明.txt right
            archive.writestr(info, data)
    partial.replace(args.out)
    print(f"{args.out}: {len(entries)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
