#!/usr/bin/env python3
"""Renders the held-out corpus: real text from the documentation on this machine, which the engine was
never tuned on, as a browser draws it and as a PDF renderer draws document pages.

    render_corpus.py FOLDER

Writes FOLDER/<name>.png, FOLDER/<name>.txt (the truth, its lines joined by "\\n") and FOLDER/corpus.tsv
(name, kind, half). Kinds: zh and en (screen text: a few lines of one paragraph drawn by headless
Chromium in one of several fonts, 12 to 18 CSS pixels, at 100 % and 150 %), doc-zh and doc-en (whole
PDF pages at 100 and 150 dpi, the truth from pdftotext; and pages of a manual's sections set in two
columns by Chromium, a heading across them and, on every other page, a paragraph across the page between
two runs of columns, the truth in reading order). Half: "tune" or "check", by source document,
so that nothing of a checked document was looked at while tuning. Installs the Debian packages it
draws from when they are missing. The pictures are made anew, never kept in the repository.
"""
import gzip
import hashlib
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

PACKAGES = {
    "chromium": "/usr/bin/chromium",
    "poppler-utils": "/usr/bin/pdftoppm",
    "manpages-zh": "/usr/share/man/zh_CN/man1",
    "maint-guide": "/usr/share/doc/maint-guide/maint-guide.en.pdf",
    "maint-guide-zh-cn": "/usr/share/doc/maint-guide-zh-cn/maint-guide.zh-cn.pdf",
    "debian-reference-zh-cn": "/usr/share/debian-reference/index.zh-cn.html",
    "debian-reference-en": "/usr/share/debian-reference/index.en.html",
    "fonts-wqy-microhei": "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "fonts-wqy-zenhei": "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "fonts-arphic-uming": "/usr/share/fonts/truetype/arphic/uming.ttc",
    "fonts-liberation": "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
    "fonts-dejavu-core": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
}

ZH_FONTS = ["WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "AR PL UMing CN"]
EN_FONTS = ["DejaVu Sans", "Liberation Serif", "Liberation Sans", "DejaVu Serif"]
SIZES = [12, 13, 14, 15, 16, 18]
LINES_PER_PICTURE = 6
ZH_PICTURES = 90  # about 14,000 Chinese characters
EN_PICTURES = 64  # about 21,000 English characters
PDF_PAGES = {  # document: (pages, dpi for each)
    "/usr/share/doc/maint-guide-zh-cn/maint-guide.zh-cn.pdf": ("doc-zh", [8, 13, 19, 24, 31, 37, 44, 52]),
    "/usr/share/doc/maint-guide/maint-guide.en.pdf": ("doc-en", [9, 15, 22, 28, 35, 41, 47, 51]),
}


def ensure_packages():
    missing = [name for name, path in PACKAGES.items() if not os.path.exists(path)]
    if not missing:
        return
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "install", "-y", "-qq", *missing], check=True, env=env,
                   stdout=subprocess.DEVNULL)


def half_of(document):
    """Whole documents go to one half, so that the halves share no text."""
    return "tune" if hashlib.sha1(document.encode()).digest()[0] % 2 == 0 else "check"


def clean(text):
    text = html.unescape(text).replace("\u00a0", " ")
    return re.sub(r"\s+", " ", text).strip()


def html_paragraphs(path):
    source = Path(path).read_text(encoding="utf-8", errors="replace")
    source = re.sub(r"(?s)<(script|style|pre)\b.*?</\1>", " ", source)
    for block in re.findall(r"(?s)<p\b[^>]*>(.*?)</p>", source):
        text = clean(re.sub(r"<[^>]+>", "", block))
        if len(text) >= 20:
            yield text


def html_sections(path):
    """(heading, paragraphs) of each second-level section of a manual's chapter."""
    source = Path(path).read_text(encoding="utf-8", errors="replace")
    source = re.sub(r"(?s)<(script|style|pre|table)\b.*?</\1>", " ", source)
    for part in re.split(r'<h2 class="title"', source)[1:]:
        heading = clean(re.sub(r"<[^>]+>", "", part[part.index(">") + 1:part.index("</h2>")]))
        paragraphs = [clean(re.sub(r"<[^>]+>", "", block)) for block in re.findall(r"(?s)<p\b[^>]*>(.*?)</p>", part)]
        yield heading, [text for text in paragraphs if len(text) >= 20]


def man_paragraphs(path):
    with gzip.open(path, "rt", encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    paragraph = []
    for line in lines:
        if line.startswith((".", "'")):
            if paragraph:
                yield " ".join(paragraph)
            paragraph = []
            continue
        line = re.sub(r"\\f[BIRP]|\\f\(..|\\&|\\\*.|\\s[-+]?\d", "", line)
        line = line.replace("\\-", "-").replace("\\e", "\\").replace("\\(bu", "•").replace("\\ ", " ")
        line = re.sub(r"\\\(..", "", line)
        if line.strip():
            paragraph.append(line.strip())
    if paragraph:
        yield " ".join(paragraph)


def package_descriptions():
    out = subprocess.run(["dpkg-query", "-W", "-f=${Package}\t${Description}\n"], capture_output=True, text=True).stdout
    for row in out.splitlines():
        if "\t" in row:
            name, text = row.split("\t", 1)
            if len(text) >= 30:
                yield name, clean(text)


def width_of(text):
    return sum(2 if ord(c) >= 0x2E80 else 1 for c in text)


def wrapped(paragraph, columns):
    """The paragraph in lines of at most `columns` (a Chinese character counts two), Latin words whole."""
    lines, line = [], ""
    for token in re.findall(r"[\u2e80-\uffff]|[^\s\u2e80-\uffff]+|\s+", paragraph):
        if token.isspace():
            token = " "
        if width_of(line + token) > columns and line.strip():
            lines.append(line.strip())
            line = "" if token == " " else token
        else:
            line += token
    if line.strip():
        lines.append(line.strip())
    return lines


def has_chinese(text):
    return sum(1 for c in text if "\u4e00" <= c <= "\u9fff") >= 0.3 * max(1, len(text.replace(" ", "")))


def screen_blocks(documents, count, chinese):
    """`count` blocks of lines taken in turn from the paragraphs of the documents in that language."""
    blocks = []
    sources = []
    for document, language, paragraphs in documents:
        if (language == "zh") != chinese:
            continue
        chosen = [p for p in paragraphs if has_chinese(p) == chinese and "\\" not in p]
        if chosen:
            sources.append((document, chosen))
    k = 0
    while len(blocks) < count and sources:
        document, paragraphs = sources[k % len(sources)]
        index = k // len(sources)
        k += 1
        if index >= len(paragraphs):
            if k > 50 * count:
                break
            continue
        columns = [44, 60, 76, 90][len(blocks) % 4]
        lines = []
        for paragraph in paragraphs[index:]:
            lines += wrapped(paragraph, columns)
            if len(lines) >= LINES_PER_PICTURE:
                break
        blocks.append((document, lines[:LINES_PER_PICTURE]))
    return blocks


PAGE = """<!doctype html><meta charset="utf-8"><style>
body {{ margin: 16px; background: {background}; color: {color}; font-family: '{font}', 'WenQuanYi Micro Hei';
        font-size: {size}px; line-height: 1.5; }}
div {{ white-space: pre; }}
</style>{lines}"""
COLOURS = [("white", "black"), ("#f3f3f3", "#202020"), ("#1e1e1e", "#d4d4d4"), ("white", "#333333")]


def render_screen(folder, name, lines, font, size, scale, colours):
    # Now and then the browser takes its screenshot before the text is drawn: drawn again then.
    for _ in range(3):
        draw_screen(folder, name, lines, font, size, scale, colours)
        height = subprocess.run(["identify", "-format", "%h", str(Path(folder) / f"{name}.png")],
                                capture_output=True, text=True, check=True).stdout
        if int(height) >= len(lines) * size * scale:
            return True
    print(f"render_corpus.py: the browser drew no text for {name}; left out", file=sys.stderr)
    return False


def shoot(folder, name, page_html, scale, width, height, background):
    """FOLDER/NAME.png: the page as headless Chromium draws it, trimmed to its text with a margin."""
    with tempfile.TemporaryDirectory() as work:
        page = Path(work) / "page.html"
        page.write_text(page_html, encoding="utf-8")
        shot = Path(work) / "shot.png"
        subprocess.run(["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                        f"--user-data-dir={work}/profile", f"--force-device-scale-factor={scale}",
                        f"--window-size={width},{height}", f"--screenshot={shot}", page.as_uri()],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        subprocess.run(["convert", str(shot), "-trim", "+repage", "-bordercolor", background, "-border", "12",
                        str(Path(folder) / f"{name}.png")], check=True)


def draw_screen(folder, name, lines, font, size, scale, colours):
    page = PAGE.format(background=colours[0], color=colours[1], font=font, size=size,
                       lines="".join(f"<div>{html.escape(line)}</div>" for line in lines))
    shoot(folder, name, page, scale, 1400, int(len(lines) * size * 1.5 + 60), colours[0])
    (Path(folder) / f"{name}.txt").write_text("\n".join(lines), encoding="utf-8")


COLUMNS_PAGE = """<!doctype html><meta charset="utf-8"><style>
body {{ margin: 24px; width: 1000px; background: white; color: black; font-family: '{font}', 'WenQuanYi Micro Hei';
        font-size: {size}px; line-height: 1.5; }}
h2 {{ font-size: 1.4em; margin: 0 0 0.6em; }}
p {{ margin: 0 0 0.6em; text-align: justify; }}
.columns {{ column-count: 2; column-gap: 2.5em; margin-bottom: 0.6em; }}
</style><h2>{heading}</h2>{body}"""
COLUMN_PAGES = 3  # in each language
COLUMN_PAGE_CHARACTERS = {"zh": 900, "en": 1800}


def column_pages(language):
    """(document, heading, paragraphs) for pages in two columns: sections of Debian's reference in the
    language, a page's worth of paragraphs each, from documents of both halves."""
    pages = []
    for path in sorted(Path("/usr/share/debian-reference").glob(f"ch*.{language if language == 'en' else 'zh-cn'}.html")):
        for heading, paragraphs in html_sections(path):
            chosen, size = [], 0
            for paragraph in paragraphs:
                if size >= COLUMN_PAGE_CHARACTERS[language]:
                    break
                chosen.append(paragraph)
                size += len(paragraph)
            if size >= COLUMN_PAGE_CHARACTERS[language] * 2 // 3 and len(chosen) >= 3:
                pages.append((path.name, heading, chosen))
                break
    checked = [page for page in pages if half_of(page[0]) == "check"]
    tuned = [page for page in pages if half_of(page[0]) == "tune"]
    return (checked[:COLUMN_PAGES - 1] + tuned)[:COLUMN_PAGES]


def render_columns(folder, name, heading, paragraphs, font, size, scale, split):
    """Two columns under the heading; with `split`, a paragraph across the page between two runs of them."""
    def run(texts):
        return '<div class="columns">' + "".join(f"<p>{html.escape(t)}</p>" for t in texts) + "</div>"
    if split:
        middle = len(paragraphs) // 2
        body = run(paragraphs[:middle]) + f"<p>{html.escape(paragraphs[middle])}</p>" + run(paragraphs[middle + 1:])
    else:
        body = run(paragraphs)
    page = COLUMNS_PAGE.format(font=font, size=size, heading=html.escape(heading), body=body)
    shoot(folder, name, page, scale, 1048, 1600, "white")
    (Path(folder) / f"{name}.txt").write_text("\n".join([heading] + paragraphs), encoding="utf-8")
    return True


def render_page(folder, name, pdf, page, dpi):
    base = Path(folder) / name
    subprocess.run(["pdftoppm", "-r", str(dpi), "-gray", "-png", "-f", str(page), "-l", str(page), "-singlefile",
                    pdf, str(base)], check=True)
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", "-f", str(page), "-l", str(page), pdf, "-"],
                          capture_output=True, text=True, check=True).stdout
    lines = [clean(line) for line in text.splitlines()]
    (Path(folder) / f"{name}.txt").write_text("\n".join(line for line in lines if line), encoding="utf-8")
    return True


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: render_corpus.py FOLDER")
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    ensure_packages()

    documents = []
    for path in sorted(Path("/usr/share/debian-reference").glob("*.html")):
        language = "zh" if ".zh-cn." in path.name else "en"
        documents.append((path.name, language, list(html_paragraphs(path))))
    for path in sorted(Path("/usr/share/doc/maint-guide-zh-cn/html").glob("*.html")):
        documents.append(("maint-guide-zh-cn/" + path.name, "zh", list(html_paragraphs(path))))
    for path in sorted(Path("/usr/share/man/zh_CN/man1").glob("*.gz"))[:120]:
        documents.append(("man/" + path.name, "zh", list(man_paragraphs(path))))
    descriptions = list(package_descriptions())
    for start in range(0, len(descriptions), 8):
        group = descriptions[start:start + 8]
        documents.append(("packages/" + group[0][0], "en", [text for _, text in group]))

    jobs = []
    manifest = []
    for kind, chinese, count, fonts in (("zh", True, ZH_PICTURES, ZH_FONTS), ("en", False, EN_PICTURES, EN_FONTS)):
        for i, (document, lines) in enumerate(screen_blocks(documents, count, chinese)):
            name = f"{kind}{i:03d}"
            scale = 1.5 if i % 2 else 1
            jobs.append((render_screen, folder, name, lines, fonts[i % len(fonts)], SIZES[i % len(SIZES)], scale,
                         COLOURS[i % len(COLOURS)]))
            manifest.append((name, kind, half_of(document)))
    for language, fonts in (("zh", ZH_FONTS), ("en", EN_FONTS)):
        for i, (document, heading, paragraphs) in enumerate(column_pages(language)):
            name = f"doc-{language}-columns{i}"
            jobs.append((render_columns, folder, name, heading, paragraphs, fonts[i % len(fonts)], 14 + i,
                         1.5 if i % 2 else 1, i % 2 == 1))
            manifest.append((name, f"doc-{language}", half_of(document)))
    for pdf, (kind, pages) in PDF_PAGES.items():
        for i, page in enumerate(pages):
            name = f"{kind}-p{page}"
            jobs.append((render_page, folder, name, pdf, page, 150 if i % 2 else 100))
            # Pairs of pages (one at each resolution) alternate between the halves: the two guides are
            # one document each.
            manifest.append((name, kind, "tune" if i // 2 % 2 == 0 else "check"))
    with ThreadPoolExecutor(max_workers=2) as pool:
        drawn = [future.result() for future in [pool.submit(job[0], *job[1:]) for job in jobs]]
    manifest = [entry for entry, ok in zip(manifest, drawn) if ok]
    (folder / "corpus.tsv").write_text("".join(f"{n}\t{k}\t{h}\n" for n, k, h in manifest), encoding="utf-8")
    (folder / "pictures.txt").write_text("".join(f"{n}.png\n" for n, _, _ in manifest), encoding="utf-8")


if __name__ == "__main__":
    main()
