#!/usr/bin/env python3
"""Renders kanji records as romdump should, from outside it: FreeType's own
monochrome hinted rendering through the Python binding (python3-freetype),
with the code mapping, the font metrics and the placement done here.

freetype_render.py [--jis=YEAR] FONT FACE SIZE CODE...   (CODE: a JIS code in hexadecimal)
freetype_render.py [--jis=YEAR] --ink FONT FACE SIZE

YEAR is the JIS edition whose meaning the codes have: 1978 (the default),
1983 or 1990.


Prints one line for every code: the code, then the N by N record in
hexadecimal ((N + 7) / 8 bytes a row, rows from the top). The JIS code is
mapped to Unicode by Python's own EUC-JP codec (the meaning of 1983 and
1990), and for 1978 the 22 pairs that 1983 exchanged, typed below from the
standard's list, are exchanged back; the baseline lies at the
share of the font's ascender in ascender less descender (the typographic
ones of the OS/2 table where they span one em, else those of hhea, read
from the file here), rounded to the nearest row; the pen at (N - advance) / 2, rounded
down; the bitmap where FreeType's bitmap_left and bitmap_top put it, and
whatever falls outside the cell is cut off. A font without that em box
whose glyphs would lose dots so is placed by its kanji instead (see
placement()), every glyph kept inside the cell. A character the font lacks
gives a blank record.

With --ink it prints, for every code of the edition's ranges in their order, the code, 1 or 0 for whether the font has a glyph for its
character, and the number of black dots of FreeType's monochrome rendering
of the glyph (uncut, wherever it would be placed).
"""
import struct
import sys

import freetype


def ascender_descender(path, face):
    """The ascender and descender of a face, read from the file itself, and
    whether they mark the em box: the typographic ones of its OS/2 table where
    they span exactly one em (the em box of CJK fonts), else those of its
    hhea table (line spacing)."""
    with open(path, "rb") as f:
        data = f.read()
    base = 0
    if data[:4] == b"ttcf":
        (base,) = struct.unpack(">I", data[12 + 4 * face:16 + 4 * face])
    (count,) = struct.unpack(">H", data[base + 4:base + 6])
    tables = {}
    for k in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[base + 12 + 16 * k:base + 28 + 16 * k])
        tables[tag] = (offset, length)
    (em,) = struct.unpack(">H", data[tables[b"head"][0] + 18:tables[b"head"][0] + 20])
    if b"OS/2" in tables and tables[b"OS/2"][1] >= 72:
        offset = tables[b"OS/2"][0]
        ascender, descender = struct.unpack(">hh", data[offset + 68:offset + 72])
        if ascender - descender == em:
            return ascender, descender, True
    offset = tables[b"hhea"][0]
    ascender, descender = struct.unpack(">hh", data[offset + 4:offset + 8])
    return ascender, descender, False


EDITION = 1978

# The pairs of kanji whose codes JIS X 0208-1983 exchanged between its two
# levels: the character that 1983 puts at the code of the first level, then
# the one at the code of the second. In 1978 each code meant the other.
SWAPPED = ["鯵鰺", "鴬鶯", "蛎蠣", "撹攪", "竃竈", "潅灌", "諌諫", "頚頸", "砿礦", "蕊蘂", "靭靱",
           "賎賤", "壷壺", "砺礪", "梼檮", "涛濤", "迩邇", "蝿蠅", "桧檜", "侭儘", "薮藪", "篭籠"]
IN_1978 = {}
for pair in SWAPPED:
    IN_1978[pair[0]] = pair[1]
    IN_1978[pair[1]] = pair[0]


def character(code):
    """The Unicode character of a JIS code in EDITION, or None."""
    try:
        text = bytes([(code >> 8) | 0x80, (code & 0xFF) | 0x80]).decode("euc_jp")
    except UnicodeDecodeError:
        return None
    if len(text) != 1:
        return None
    return IN_1978.get(text, text) if EDITION == 1978 else text


def render(face, char):
    """FreeType's monochrome rendering of a character: the slot, and its rows
    as integers (the leftmost dot the highest bit of `width` bits)."""
    face.load_char(char, freetype.FT_LOAD_DEFAULT | freetype.FT_LOAD_TARGET_MONO | freetype.FT_LOAD_RENDER)
    slot = face.glyph
    bitmap = slot.bitmap
    assert bitmap.pixel_mode == freetype.FT_PIXEL_MODE_MONO or bitmap.rows == 0
    row_bytes = (bitmap.width + 7) // 8
    data = bytes(bitmap.buffer)
    rows = [int.from_bytes(data[y * bitmap.pitch:y * bitmap.pitch + row_bytes], "big") >> (8 * row_bytes - bitmap.width)
            for y in range(bitmap.rows)]
    return slot, rows


def position(slot, size, baseline, keep_inside):
    """Where the bitmap's top left dot goes in the cell: the pen centred, the
    bitmap at its offsets from the baseline; kept inside the cell (where it is
    no larger) when the em box is the font's kanji's."""
    advance = (slot.advance.x + 32) // 64
    left = (size - advance) // 2 + slot.bitmap_left
    top = baseline - slot.bitmap_top
    width, height = slot.bitmap.width, slot.bitmap.rows
    if keep_inside:
        if height <= size:
            top = min(max(top, 0), size - height)
        if width <= size:
            left = min(max(left, 0), size - width)
    return left, top


def loses_dots(rows, width, left, top, size):
    for y, row in enumerate(rows):
        if not row:
            continue
        if not 0 <= top + y < size:
            return True
        for x in range(width):
            if row >> (width - 1 - x) & 1 and not 0 <= left + x < size:
                return True
    return False


def placement(face, size, ascender, descender, em_box):
    """The baseline row, and whether glyphs are kept inside the cell. A font
    without an em box whose glyphs lose dots at its line spacing's baseline
    gets the baseline that centres its kanji (rows 30h on) vertically: their
    highest top row and lowest bottom row as FreeType renders them."""
    span = ascender - descender
    baseline = (2 * size * ascender + span) // (2 * span) if span > 0 else size
    if em_box:
        return baseline, False
    lost = False
    top, bottom = None, None
    for code in assigned_codes():
        char = character(code)
        if char is None or not face.get_char_index(ord(char)):
            continue
        slot, rows = render(face, char)
        left, row = position(slot, size, baseline, False)
        lost = lost or loses_dots(rows, slot.bitmap.width, left, row, size)
        if code >> 8 >= 0x30 and slot.bitmap.rows and slot.bitmap.width:
            high, low = slot.bitmap_top, slot.bitmap_top - slot.bitmap.rows
            top = high if top is None else max(top, high)
            bottom = low if bottom is None else min(bottom, low)
    if not lost or top is None:
        return baseline, False
    return top + (size - (top - bottom)) // 2, True


RANGES = [(0x2121, 0x222E), (0x2330, 0x2339), (0x2341, 0x235A), (0x2361, 0x237A), (0x2421, 0x2473),
          (0x2521, 0x2576), (0x2621, 0x2638), (0x2641, 0x2658), (0x2721, 0x2741), (0x2751, 0x2771),
          (0x3021, 0x4F53), (0x5021, 0x737E)]
# What 1983 and 1990 add, after the twelve ranges of 1978.
ADDED = {1978: [],
         1983: [(0x223A, 0x2241), (0x224A, 0x2250), (0x225C, 0x226A), (0x2272, 0x2279), (0x227E, 0x227E),
                (0x2821, 0x2840), (0x7421, 0x7424)],
         1990: [(0x223A, 0x2241), (0x224A, 0x2250), (0x225C, 0x226A), (0x2272, 0x2279), (0x227E, 0x227E),
                (0x2821, 0x2840), (0x7421, 0x7426)]}


def assigned_codes():
    for start, end in RANGES + ADDED[EDITION]:
        code = start
        while code <= end:
            yield code
            code = code + 0xA3 if code & 0xFF == 0x7E else code + 1


def ink(path, face_index, size):
    face = freetype.Face(path, index=face_index)
    face.set_pixel_sizes(0, size)
    for code in assigned_codes():
        char = character(code)
        if char is None or not face.get_char_index(ord(char)):
            print("%04X 0 0" % code)
            continue
        _, rows = render(face, char)
        print("%04X 1 %d" % (code, sum(bin(row).count("1") for row in rows)))


def main():
    global EDITION
    if sys.argv[1].startswith("--jis="):
        EDITION = int(sys.argv.pop(1)[6:])
    if sys.argv[1] == "--ink":
        ink(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return
    path, face_index, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    face = freetype.Face(path, index=face_index)
    face.set_pixel_sizes(0, size)
    baseline, keep_inside = placement(face, size, *ascender_descender(path, face_index))
    row_bytes = (size + 7) // 8
    for code_text in sys.argv[4:]:
        char = character(int(code_text, 16))
        record = bytearray(row_bytes * size)
        if char is not None and face.get_char_index(ord(char)):
            slot, rows = render(face, char)
            width = slot.bitmap.width
            left, top = position(slot, size, baseline, keep_inside)
            for y, row in enumerate(rows):
                for x in range(width):
                    if row >> (width - 1 - x) & 1:
                        cx, cy = left + x, top + y
                        if 0 <= cx < size and 0 <= cy < size:
                            record[cy * row_bytes + cx // 8] |= 0x80 >> (cx % 8)
        print(code_text, record.hex())


if __name__ == "__main__":
    main()
