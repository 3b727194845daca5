#!/usr/bin/env python3
"""Renders the offline engine's test pictures with ImageMagick and the WenQuanYi font into a folder,
with cases.tsv beside them: one picture a line, its file name, a tab, and the lines it must read as,
separated by "|" (nothing for a picture without text).

    render_pictures.py FOLDER
"""

import os
import subprocess
import sys

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

# name, lines, pixel size, background, text colour, turned by 180°
LINE_PICTURES = [
    ("chinese", ["今天的会议改到下午三点在二楼举行"], 20, "white", "black", False),
    ("english", ["Please save your work before closing the window."], 18, "white", "black", False),
    ("mixed", ["请在 Settings 中填写自己的 API Key"], 18, "white", "black", False),
    ("digits", ["订单#58213：合计1,249.50元（3/15）"], 18, "white", "black", False),
    ("light_on_dark", ["设置已保存 Settings saved."], 16, "#1e1e1e", "#d4d4d4", False),
    ("small_12px", ["文件保存在程序所在的文件夹里"], 12, "white", "#333333", False),
    ("turned_180", ["第一行是中文标题", "The second line is English."], 22, "white", "black", True),
]


def render(path, lines, size, background, colour, turned):
    command = ["convert", "-background", background, "-fill", colour, "-font", FONT, "-pointsize", str(size),
               "-interline-spacing", str(size // 2), "label:" + "\n".join(lines),
               "-bordercolor", background, "-border", "12"]
    if turned:
        command += ["-rotate", "180"]
    subprocess.run(command + [path], check=True, timeout=60)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    cases = []
    for name, lines, size, background, colour, turned in LINE_PICTURES:
        render(os.path.join(folder, name + ".png"), lines, size, background, colour, turned)
        cases.append((name + ".png", lines))
    # One colour only: nothing to read.
    subprocess.run(["convert", "-size", "400x120", "xc:#4a90d9", os.path.join(folder, "one_colour.png")],
                   check=True, timeout=60)
    cases.append(("one_colour.png", []))
    # A large photo-sized picture with one line far from the corner.
    large_line = "大图片中的一行文字 Large picture"
    subprocess.run(["convert", "-size", "4000x3000", "xc:#f4f1ea", "-font", FONT, "-pointsize", "72", "-fill", "black",
                    "-annotate", "+1500+1800", large_line, os.path.join(folder, "large_4000x3000.jpg")],
                   check=True, timeout=120)
    cases.append(("large_4000x3000.jpg", [large_line]))
    with open(os.path.join(folder, "cases.tsv"), "w", encoding="utf-8") as f:
        for name, lines in cases:
            f.write(name + "\t" + "|".join(lines) + "\n")


if __name__ == "__main__":
    main()
