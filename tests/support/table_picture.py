"""Pictures of small ruled tables, as a screenshot of a spreadsheet or a form shows them."""
import subprocess

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
# Three columns; the last row lacks its middle cell.
TABLE_CELLS = [["姓名", "年龄", "城市"], ["张三", "42", "北京"], ["李四", "", "上海浦东"]]
# A spreadsheet's screenshot: cells a few pixels wider than their text, thin light grey rules, so
# that the detector sees each row as one line unless the rules part it.
TIGHT_CELLS = [["编号", "名称", "金额", "Status"], ["1001", "办公用品", "325.00", "Paid"],
               ["1002", "差旅费", "1280.5", "Open"]]
TIGHT_LAYOUT = {"column_widths": (40, 72, 50, 60), "row_height": 25, "baseline": 19, "pointsize": 14,
                "padding": 4, "rule": "gray80"}


def render_table(path, cells=TABLE_CELLS, column_widths=None, row_height=47, baseline=32, pointsize=20,
                 padding=14, rule="gray40"):
    """`cells` drawn black on white in a ruled grid (ImageMagick): 210 pixels a column unless told,
    each cell's text `padding` pixels from its left rule and `baseline` pixels below its top rule."""
    columns = max(len(row) for row in cells)
    widths = column_widths or (210,) * columns
    lefts = [10 + sum(widths[:c]) for c in range(columns + 1)]
    width, height = lefts[-1], 10 + row_height * len(cells)
    draw = ["-fill", "none", "-stroke", rule, "-draw", "rectangle 10,10 %d,%d" % (width, height)]
    for r in range(1, len(cells)):
        draw += ["-draw", "line 10,%d %d,%d" % (10 + row_height * r, width, 10 + row_height * r)]
    for c in range(1, columns):
        draw += ["-draw", "line %d,10 %d,%d" % (lefts[c], lefts[c], height)]
    draw += ["-stroke", "none", "-fill", "black", "-font", FONT, "-pointsize", str(pointsize)]
    for r, row in enumerate(cells):
        for c, text in enumerate(row):
            if text:
                draw += ["-draw", "text %d,%d '%s'" % (lefts[c] + padding, 10 + row_height * r + baseline, text)]
    subprocess.run(["convert", "-size", "%dx%d" % (width + 10, height + 10), "xc:white"] + draw + [path],
                   check=True, timeout=60)
    return path
