"""A .xls file's cells as a spreadsheet reader (python3-xlrd, Debian's) sees them."""
import subprocess
import sys

# Debian's reader belongs to the system's Python, which need not be the one running the tests.
SYSTEM_PYTHON = "/usr/bin/python3"


def xls_cells(path):
    """The first sheet's rows, each a list of cell texts; None when no reader is installed."""
    try:
        import xlrd
    except ImportError:
        done = subprocess.run([SYSTEM_PYTHON, __file__, path], capture_output=True, timeout=60)
        if done.returncode == 3:
            return None
        if done.returncode != 0:
            raise AssertionError("xlrd could not read %s: %s" % (path, done.stderr.decode("utf-8", "replace")))
        return [line.split("\t") for line in done.stdout.decode("utf-8").splitlines()]
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    return [[str(sheet.cell_value(r, c)) for c in range(sheet.ncols)] for r in range(sheet.nrows)]


if __name__ == "__main__":
    try:
        import xlrd  # noqa: F401
    except ImportError:
        sys.exit(3)
    for row in xls_cells(sys.argv[1]):
        sys.stdout.buffer.write(("\t".join(row) + "\n").encode("utf-8"))
