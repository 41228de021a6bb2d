#!/usr/bin/env python3
"""Packs the help page and the window's pictures into one MHTML file.

Usage: make-help.py PAGE.html PICTURE-FOLDER OUT.mht
Every <img src="name.png"> of the page is taken from PICTURE-FOLDER.
"""
import base64
import os
import re
import sys
import tempfile


def main():
    page, pictures, out = sys.argv[1:4]
    with open(page, encoding="utf-8") as f:
        html = f.read()
    boundary = "----=_kestrelo_help_part"
    parts = [
        "MIME-Version: 1.0\r\n"
        f'Content-Type: multipart/related; boundary="{boundary}"; type="text/html"\r\n\r\n',
        f"--{boundary}\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Content-Transfer-Encoding: base64\r\nContent-Location: help.html\r\n\r\n",
        wrap(base64.b64encode(html.encode("utf-8")).decode("ascii")),
    ]
    for name in sorted(set(re.findall(r'<img src="([^"]+)"', html))):
        with open(os.path.join(pictures, name), "rb") as f:
            data = f.read()
        parts.append(
            f"\r\n--{boundary}\r\nContent-Type: image/png\r\n"
            f"Content-Transfer-Encoding: base64\r\nContent-Location: {name}\r\n\r\n"
        )
        parts.append(wrap(base64.b64encode(data).decode("ascii")))
    parts.append(f"\r\n--{boundary}--\r\n")
    # Written whole or not at all.
    folder = os.path.dirname(os.path.abspath(out))
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".help-")
    with os.fdopen(fd, "w", encoding="ascii", newline="") as f:
        f.write("".join(parts))
    os.chmod(tmp, 0o644)
    os.replace(tmp, out)


def wrap(text):
    return "\r\n".join(text[i:i + 76] for i in range(0, len(text), 76))


if __name__ == "__main__":
    main()
