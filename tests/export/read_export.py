#!/usr/bin/python3
"""Reads an exported file with an independent reader and prints what it decodes.

read_export.py xls FILE  the code page, the sheet size, then one line per cell:
                         row, column, cell type (text, number, empty) and value
read_export.py rtf FILE  the font and its size as unrtf reports them, then the
                         document's text
read_export.py xlsx FILE each sheet's set-up (frozen panes, filter, orientation,
                         fit to width, repeated rows and columns), then one line
                         per cell: sheet, cell, type (s text, n number), value,
                         fill colour; the charts in the package
read_export.py csv FILE  whether it starts with a byte-order mark, then each
                         row's fields joined by tabs
read_export.py pdf FILE  the page count and size, the text, and how many
                         pixels of the page drawn at 30 dpi are highlight
                         yellow, bar blue and dark
Exit status 3 when the reader is not installed.
"""
import html
import re
import shutil
import subprocess
import sys


def read_xls(path):
    try:
        import xlrd
    except ImportError:
        print("python3-xlrd is not installed", file=sys.stderr)
        sys.exit(3)
    book = xlrd.open_workbook(path)
    sheet = book.sheet_by_index(0)
    print(f"encoding\t{book.encoding}")
    print(f"size\t{sheet.nrows}\t{sheet.ncols}")
    kinds = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_EMPTY: "empty"}
    for r in range(sheet.nrows):
        for c in range(sheet.row_len(r)):
            cell = sheet.cell(r, c)
            kind = kinds.get(cell.ctype, f"type{cell.ctype}")
            value = repr(cell.value) if kind == "number" else cell.value
            print(f"{r}\t{c}\t{kind}\t{value}")


def read_rtf(path):
    if shutil.which("unrtf") is None:
        print("unrtf is not installed", file=sys.stderr)
        sys.exit(3)
    out = subprocess.run(["unrtf", "--html", path], capture_output=True, check=True).stdout
    # unrtf passes the font name on as the document's code-page bytes.
    face = re.search(rb'<font face="([^"]*)"', out)
    size = re.search(rb"font-size:([0-9.]+)pt", out)
    print(f"font\t{face.group(1).decode('gbk') if face else ''}")
    print(f"size\t{size.group(1).decode() if size else ''}")
    # Tags go first: the font tag holds those code-page bytes.
    body = out[out.index(b"<body>") + 6 : out.index(b"</body>")]
    body = body.replace(b"\n", b"").replace(b"<br>", b"\n")
    body = re.sub(rb"<[^>]*>", b"", body).decode("utf-8")
    # Word joiners only keep items whole on their lines.
    text = html.unescape(body).replace("\xa0", " ").replace("\u2060", "")
    print("text")
    sys.stdout.write(text)


def read_xlsx(path):
    try:
        import openpyxl
    except ImportError:
        print("python3-openpyxl is not installed", file=sys.stderr)
        sys.exit(3)
    import zipfile
    book = openpyxl.load_workbook(path)
    # fitwidth: a missing attribute means 1 page wide
    for ws in book.worksheets:
        ps = ws.page_setup
        print(f"sheet\t{ws.title}\tfreeze={ws.freeze_panes}\tfilter={ws.auto_filter.ref}"
              f"\torientation={ps.orientation}\tpaper={ps.paperSize}"
              f"\tfitwidth={1 if ps.fitToWidth is None else ps.fitToWidth}\tfitheight={ps.fitToHeight}"
              f"\tfit={ws.sheet_properties.pageSetUpPr.fitToPage if ws.sheet_properties.pageSetUpPr else None}"
              f"\trows={ws.print_title_rows}\tcols={ws.print_title_cols}")
    for ws in book.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                fill = cell.fill.fgColor.rgb if cell.fill and cell.fill.fill_type else ""
                print(f"{ws.title}\t{cell.coordinate}\t{cell.data_type}\t{cell.value!r}\t{fill}")
    with zipfile.ZipFile(path) as z:
        for name in sorted(z.namelist()):
            if name.startswith("xl/charts/"):
                print(f"chart\t{name}")


def read_csv(path):
    import csv
    raw = open(path, "rb").read()
    print(f"bom\t{raw.startswith(bytes([0xEF, 0xBB, 0xBF]))}")
    with open(path, encoding="utf-8-sig", newline="") as f:
        for row in csv.reader(f):
            print("\t".join(row))


def read_pdf(path):
    for tool in ("pdfinfo", "pdftotext", "pdftoppm"):
        if shutil.which(tool) is None:
            print("poppler-utils is not installed", file=sys.stderr)
            sys.exit(3)
    info = subprocess.run(["pdfinfo", path], capture_output=True, check=True, text=True).stdout
    for line in info.splitlines():
        if line.startswith(("Pages:", "Page size:")):
            print(line)
    ppm = subprocess.run(["pdftoppm", "-r", "30", "-f", "1", "-l", "1", path],
                         capture_output=True, check=True).stdout
    # binary PPM: "P6", width, height, maxval, then RGB bytes
    fields, pos = [], 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    pixels = ppm[pos + 1:]
    yellow = blue = dark = 0
    for i in range(0, len(pixels) - 2, 3):
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        if r > 230 and 215 < g < 250 and b < 190:
            yellow += 1
        elif r < 110 and 90 < g < 140 and b > 170:
            blue += 1
        elif r < 80 and g < 80 and b < 80:
            dark += 1
    print(f"picture\t{int(fields[1])}x{int(fields[2])}\tyellow={yellow}\tblue={blue}\tdark={dark}")
    text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, check=True)
    print("text")
    sys.stdout.write(text.stdout.decode("utf-8"))


if __name__ == "__main__":
    sys.stdout.reconfigure(encoding="utf-8")
    {"xls": read_xls, "rtf": read_rtf, "xlsx": read_xlsx, "csv": read_csv, "pdf": read_pdf}[sys.argv[1]](sys.argv[2])
