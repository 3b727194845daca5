"""A picture of a small ruled table, as a screenshot of a spreadsheet or a form shows one."""
import subprocess

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
# Three columns; the last row lacks its middle cell.
TABLE_CELLS = [["姓名", "年龄", "城市"], ["张三", "42", "北京"], ["李四", "", "上海浦东"]]


def render_table(path, cells=TABLE_CELLS):
    """`cells` drawn 20-point black on white in a grid of 210 by 47 pixels a cell (ImageMagick)."""
    columns = max(len(row) for row in cells)
    width, height = 10 + 210 * columns, 10 + 47 * len(cells)
    draw = ["-fill", "none", "-stroke", "gray40", "-draw", "rectangle 10,10 %d,%d" % (width, height)]
    for r in range(1, len(cells)):
        draw += ["-draw", "line 10,%d %d,%d" % (10 + 47 * r, width, 10 + 47 * r)]
    for c in range(1, columns):
        draw += ["-draw", "line %d,10 %d,%d" % (10 + 210 * c, 10 + 210 * c, height)]
    draw += ["-stroke", "none", "-fill", "black", "-font", FONT, "-pointsize", "20"]
    for r, row in enumerate(cells):
        for c, text in enumerate(row):
            if text:
                draw += ["-draw", "text %d,%d '%s'" % (24 + 210 * c, 42 + 47 * r, text)]
    subprocess.run(["convert", "-size", "%dx%d" % (width + 10, height + 10), "xc:white"] + draw + [path],
                   check=True, timeout=60)
    return path
