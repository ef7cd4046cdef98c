#!/usr/bin/env python3
"""Renders kanji records as romdump should, through Pillow's own FreeType
text drawing with anti-aliasing off: the check of romdump's outline source
from outside it.

pillow_render.py FONT FACE SIZE CODE...   (CODE: a JIS code in hexadecimal)

Prints one line for every code: the code, then the N by N record in
hexadecimal ((N + 7) / 8 bytes a row, rows from the top). The JIS code is
mapped to Unicode by Python's own EUC-JP codec, the glyph is drawn by
Pillow (monochrome, hinted, basic layout) with its left end of the
baseline at the pen, and the pen is put where the cell wants it: the
baseline at the share of the font's hhea ascender in ascender less
descender, the advance centred.
"""
import struct
import sys

from PIL import Image, ImageDraw, ImageFont


def hhea_metrics(path, face):
    """The hhea ascender and descender of a face, read from the file itself."""
    data = open(path, "rb").read()
    base = 0
    if data[:4] == b"ttcf":
        (count,) = struct.unpack(">I", data[8:12])
        if face >= count:
            raise SystemExit("no face %d" % face)
        (base,) = struct.unpack(">I", data[12 + 4 * face:16 + 4 * face])
    (tables,) = struct.unpack(">H", data[base + 4:base + 6])
    for k in range(tables):
        tag, _, offset, _ = struct.unpack(">4sIII", data[base + 12 + 16 * k:base + 28 + 16 * k])
        if tag == b"hhea":
            return struct.unpack(">hh", data[offset + 4:offset + 8])
    raise SystemExit("no hhea table")


def main():
    path, face, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    ascender, descender = hhea_metrics(path, face)
    span = ascender - descender
    baseline = (2 * size * ascender + span) // (2 * span)
    font = ImageFont.truetype(path, size, index=face, layout_engine=ImageFont.Layout.BASIC)
    row_bytes = (size + 7) // 8
    for code_text in sys.argv[4:]:
        code = int(code_text, 16)
        char = bytes([(code >> 8) | 0x80, (code & 0xFF) | 0x80]).decode("euc_jp")
        advance = round(font.getlength(char, mode="1"))
        pen = (size - advance) // 2
        # Drawn on a canvas three cells wide with the cell in the middle, so
        # that ink outside the cell is drawn too and then cut off.
        canvas = Image.new("1", (3 * size, 3 * size), 0)
        draw = ImageDraw.Draw(canvas)
        draw.fontmode = "1"
        draw.text((size + pen, size + baseline), char, font=font, fill=1, anchor="ls")
        record = bytearray(row_bytes * size)
        for y in range(size):
            for x in range(size):
                if canvas.getpixel((size + x, size + y)):
                    record[y * row_bytes + x // 8] |= 0x80 >> (x % 8)
        print(code_text, record.hex())


if __name__ == "__main__":
    main()
