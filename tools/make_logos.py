#!/usr/bin/env python3
"""Draws the receipt logos as raw PBM (P4) files into a folder, data/ by
default:

    tools/make_logos.py [FOLDER]

Each logo is a framed emblem and block-letter name, at most 384 dots wide
(the printer's line) and a whole number of 8-dot bands high; the logos of
the company-logo line ("kuvro.pbm", "psp.pbm") are at most 8 bands high. They are our
own plain pictures: they only have to be there at sizes a receipt can take.
The output is the same on every run. Needs nothing but Python 3.
"""

import os
import sys

sys.dont_write_bytecode = True   # the letters come from the screen-image tool
from make_screen_images import LETTERS  # noqa: E402

# name: (width, height, lines of text)
LOGOS = {
    "shaparak.pbm": (240, 80, ["SHAPARAK"]),
    "kuvro.pbm": (192, 64, ["KUVRO"]),
    "psp.pbm": (192, 64, ["PSP"]),
    "dorvel.pbm": (240, 80, ["DORVEL"]),
    "shaparak_small.pbm": (160, 48, ["SHAPARAK"]),
    "shaparak_tax.pbm": (384, 80, ["SHAPARAK", "TAX"]),
    "shaparak_tax_small.pbm": (200, 48, ["SHAPARAK", "TAX"]),
    "shaparak_psp.pbm": (384, 80, ["SHAPARAK", "PSP"]),
    "shaparak_psp_tax.pbm": (384, 96, ["SHAPARAK", "PSP TAX"]),
}


class Bitmap:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.dots = [[0] * width for _ in range(height)]

    def dot(self, x, y):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.dots[y][x] = 1

    def fill(self, x, y, w, h):
        for row in range(y, y + h):
            for column in range(x, x + w):
                self.dot(column, row)

    def frame(self, thickness):
        self.fill(0, 0, self.width, thickness)
        self.fill(0, self.height - thickness, self.width, thickness)
        self.fill(0, 0, thickness, self.height)
        self.fill(self.width - thickness, 0, thickness, self.height)

    def ring(self, cx, cy, outer, inner):
        for y in range(cy - outer, cy + outer + 1):
            for x in range(cx - outer, cx + outer + 1):
                distance = (x - cx) ** 2 + (y - cy) ** 2
                if inner * inner <= distance <= outer * outer:
                    self.dot(x, y)

    def text(self, x, y, text, scale):
        for character in text:
            for r, row in enumerate(LETTERS[character].split()):
                for c, bit in enumerate(row):
                    if bit == "1":
                        self.fill(x + c * scale, y + r * scale, scale, scale)
            x += 6 * scale

    def pbm(self):
        out = bytearray(b"P4\n%d %d\n" % (self.width, self.height))
        for row in self.dots:
            for start in range(0, self.width, 8):
                byte = 0
                for bit in range(8):
                    column = start + bit
                    if column < self.width and row[column]:
                        byte |= 0x80 >> bit
                out.append(byte)
        return bytes(out)


def logo(width, height, lines):
    picture = Bitmap(width, height)
    picture.frame(3 if height > 48 else 2)
    # The emblem: two rings on the left, the name beside them.
    radius = height // 2 - 8
    cx, cy = 8 + radius, height // 2
    picture.ring(cx, cy, radius, radius - 4)
    picture.ring(cx, cy, radius // 2, radius // 2 - 3)
    left = cx + radius + 8
    room = width - 8 - left
    # The largest letters that fit: 6 x 8 dots a letter at scale 1.
    scale = 1
    while (6 * (scale + 1) * max(map(len, lines)) - (scale + 1) <= room
           and 8 * (scale + 1) * len(lines) <= height - 12):
        scale += 1
    line_height = 8 * scale
    top = (height - line_height * len(lines)) // 2 + scale
    for number, line in enumerate(lines):
        text_width = 6 * scale * len(line) - scale
        x = left + (room - text_width) // 2
        picture.text(x, top + number * line_height, line, scale)
    return picture


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "data")
    os.makedirs(folder, exist_ok=True)
    for name, (width, height, lines) in sorted(LOGOS.items()):
        assert width <= 384 and height % 8 == 0, name
        with open(os.path.join(folder, name), "wb") as file:
            file.write(logo(width, height, lines).pbm())


if __name__ == "__main__":
    main()
