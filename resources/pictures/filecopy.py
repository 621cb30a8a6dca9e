#!/usr/bin/env python3
"""filecopy.py OUT: writes the copy dialog's clip, a sheet of paper passing
from one folder to another, as OUT (an AVI file).

The animation control plays only a plain clip: one video stream, no sound,
8 bits a pixel with one palette for the whole clip, each frame uncompressed
or run-length encoded (BI_RLE8). Every frame here is run-length encoded on
its own, so any frame can be shown first. The control takes the colour of
the first frame's upper-left pixel for the background it leaves transparent.
The bytes depend on nothing but this file.
"""
import struct
import sys

WIDTH, HEIGHT, FRAMES = 272, 60, 26
MICROSECONDS_PER_FRAME = 66667  # 15 frames a second: a loop in 1.7 s

BACKGROUND, OUTLINE, FOLDER_FRONT, FOLDER_BACK, FOLDER_EDGE, PAPER, WRITING, PAPER_EDGE = range(8)
PALETTE = [
    (255, 0, 255),    # background: made transparent, so no other pixel has it
    (0, 0, 0),
    (248, 212, 96),   # a folder's front
    (216, 170, 60),   # its back and tab
    (150, 104, 20),   # a folder's edge
    (255, 255, 255),  # the sheet
    (80, 112, 184),   # the lines written on it
    (120, 120, 120),  # its edge
]

FOLDER_WIDTH = 64
LEFT_FOLDER, RIGHT_FOLDER = 20, WIDTH - 20 - FOLDER_WIDTH
SHEET_WIDTH, SHEET_HEIGHT = 16, 20


def box(canvas, left, top, right, bottom, fill, edge):
    """A filled rectangle with a one-pixel edge; right and bottom excluded."""
    for y in range(max(top, 0), min(bottom, HEIGHT)):
        for x in range(max(left, 0), min(right, WIDTH)):
            border = x in (left, right - 1) or y in (top, bottom - 1)
            canvas[y][x] = edge if border else fill


def folder_back(canvas, left):
    box(canvas, left + 2, 18, left + 26, 24, FOLDER_BACK, FOLDER_EDGE)  # the tab
    box(canvas, left + 2, 22, left + FOLDER_WIDTH - 2, 52, FOLDER_BACK, FOLDER_EDGE)


def folder_front(canvas, left):
    box(canvas, left, 30, left + FOLDER_WIDTH, 56, FOLDER_FRONT, FOLDER_EDGE)
    for x in range(left + 1, left + FOLDER_WIDTH - 1):
        canvas[55][x] = OUTLINE  # the folder stands on a darker line


def sheet(canvas, left, top):
    box(canvas, left, top, left + SHEET_WIDTH, top + SHEET_HEIGHT, PAPER, PAPER_EDGE)
    for line in range(4):
        y = top + 4 + 3 * line
        if 0 <= y < HEIGHT:
            for x in range(left + 3, left + SHEET_WIDTH - (3 if line < 3 else 7)):
                canvas[y][x] = WRITING


def frame(number):
    """Frame 0 has the sheet rising out of the left folder; the last one has
    it sinking into the right folder, before the next sheet rises again."""
    canvas = [[BACKGROUND] * WIDTH for _ in range(HEIGHT)]
    folder_back(canvas, LEFT_FOLDER)
    folder_back(canvas, RIGHT_FOLDER)
    last = FRAMES - 1
    start = LEFT_FOLDER + (FOLDER_WIDTH - SHEET_WIDTH) // 2
    end = RIGHT_FOLDER + (FOLDER_WIDTH - SHEET_WIDTH) // 2
    # Whole numbers only, so that the bytes are the same wherever the script
    # runs: a straight way across, on an arc (a parabola) 24 pixels high.
    left = start + (end - start) * number // last
    top = 26 - 96 * number * (last - number) // (last * last)
    sheet(canvas, left, top)
    folder_front(canvas, LEFT_FOLDER)
    folder_front(canvas, RIGHT_FOLDER)
    return canvas


def rle8(canvas):
    """BI_RLE8: rows from the bottom up, each as runs of one colour (count,
    index), then an end of line; the last row ends with the end of the bitmap."""
    out = bytearray()
    for y in range(HEIGHT - 1, -1, -1):
        row = canvas[y]
        x = 0
        while x < WIDTH:
            run = 1
            while x + run < WIDTH and run < 255 and row[x + run] == row[x]:
                run += 1
            out += bytes((run, row[x]))
            x += run
        out += b"\x00\x01" if y == 0 else b"\x00\x00"
    return bytes(out)


def chunk(code, data):
    padding = b"\x00" if len(data) % 2 else b""
    return code + struct.pack("<I", len(data)) + data + padding


def riff_list(kind, code, data):
    return chunk(kind, code + data)


def clip():
    frames = [rle8(frame(number)) for number in range(FRAMES)]
    largest = max(len(f) for f in frames)
    AVIF_HASINDEX, AVIIF_KEYFRAME, BI_RLE8 = 0x10, 0x10, 1
    avih = struct.pack("<14I", MICROSECONDS_PER_FRAME, 0, 0, AVIF_HASINDEX, FRAMES, 0, 1,
                       largest, WIDTH, HEIGHT, 0, 0, 0, 0)
    strh = (b"vids" + b"RLE " +
            struct.pack("<IHHIIIIIIII4h", 0, 0, 0, 0, MICROSECONDS_PER_FRAME, 1000000, 0,
                        FRAMES, largest, 0xFFFFFFFF, 0, 0, 0, WIDTH, HEIGHT))
    # biSizeImage is the largest frame: a player reads that many bytes of each.
    strf = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, BI_RLE8, largest, 0, 0,
                       len(PALETTE), len(PALETTE))
    strf += b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    hdrl = chunk(b"avih", avih) + riff_list(b"LIST", b"strl",
                                            chunk(b"strh", strh) + chunk(b"strf", strf))
    movi = b""
    index = b""
    for data in frames:
        # Offsets count from the list's type, "movi".
        index += b"00dc" + struct.pack("<III", AVIIF_KEYFRAME, 4 + len(movi), len(data))
        movi += chunk(b"00dc", data)
    body = (riff_list(b"LIST", b"hdrl", hdrl) + riff_list(b"LIST", b"movi", movi) +
            chunk(b"idx1", index))
    return riff_list(b"RIFF", b"AVI ", body)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(clip())
