#!/usr/bin/env python3
"""Draws the terminal's screen images (backgrounds, the selection bar, the
warning box and the 28 x 28 status icons) and writes them as baseline JPEG
files into a folder, data/ by default:

    tools/make_screen_images.py [FOLDER]

The pictures are plain shapes and carry no words: the screens draw every
text themselves, in the language set. The output is the same on every run, so the
shipped files change only when this script does. Needs nothing but Python 3.
"""

import math
import os
import struct
import sys

SCREEN_W, SCREEN_H = 320, 240
ICON = 28

# Block letters, 5 x 7, one string of five bits per row.
LETTERS = {
    'A': "01110 10001 10001 11111 10001 10001 10001",
    'B': "11110 10001 10001 11110 10001 10001 11110",
    'C': "01110 10001 10000 10000 10000 10001 01110",
    'D': "11110 10001 10001 10001 10001 10001 11110",
    'E': "11111 10000 10000 11110 10000 10000 11111",
    'F': "11111 10000 10000 11110 10000 10000 10000",
    'G': "01110 10001 10000 10111 10001 10001 01111",
    'H': "10001 10001 10001 11111 10001 10001 10001",
    'I': "01110 00100 00100 00100 00100 00100 01110",
    'K': "10001 10010 10100 11000 10100 10010 10001",
    'L': "10000 10000 10000 10000 10000 10000 11111",
    'M': "10001 11011 10101 10101 10001 10001 10001",
    'N': "10001 10001 11001 10101 10011 10001 10001",
    'O': "01110 10001 10001 10001 10001 10001 01110",
    'P': "11110 10001 10001 11110 10000 10000 10000",
    'R': "11110 10001 10001 11110 10100 10010 10001",
    'S': "01111 10000 10000 01110 00001 00001 11110",
    'T': "11111 00100 00100 00100 00100 00100 00100",
    'U': "10001 10001 10001 10001 10001 10001 01110",
    'V': "10001 10001 10001 10001 10001 01010 00100",
    'W': "10001 10001 10001 10101 10101 10101 01010",
    'X': "10001 10001 01010 00100 01010 10001 10001",
    'Y': "10001 10001 01010 00100 00100 00100 00100",
    'Z': "11111 00001 00010 00100 01000 10000 11111",
    '1': "00100 01100 00100 00100 00100 00100 01110",
    '2': "01110 10001 00001 00010 00100 01000 11111",
    '3': "11111 00010 00100 00010 00001 10001 01110",
    '!': "00100 00100 00100 00100 00100 00000 00100",
    '-': "00000 00000 00000 11111 00000 00000 00000",
    ' ': "00000 00000 00000 00000 00000 00000 00000",
}

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
ORANGE = (245, 130, 32)
GREEN = (40, 160, 70)
RED = (200, 40, 40)
BLUE = (40, 90, 170)
GREY = (120, 120, 120)
LIGHT = (235, 240, 248)


class Picture:
    def __init__(self, width, height, colour=WHITE):
        self.width = width
        self.height = height
        self.pixels = [list(colour) for _ in range(width * height)]

    def dot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = list(colour)

    def fill(self, x, y, w, h, colour):
        for row in range(y, y + h):
            for column in range(x, x + w):
                self.dot(column, row, colour)

    def frame(self, x, y, w, h, colour, thickness=1):
        self.fill(x, y, w, thickness, colour)
        self.fill(x, y + h - thickness, w, thickness, colour)
        self.fill(x, y, thickness, h, colour)
        self.fill(x + w - thickness, y, thickness, h, colour)

    def vertical_gradient(self, top, bottom):
        for row in range(self.height):
            t = row / max(1, self.height - 1)
            colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
            self.fill(0, row, self.width, 1, colour)

    def triangle(self, points, colour):
        (x0, y0), (x1, y1), (x2, y2) = points
        for row in range(min(y0, y1, y2), max(y0, y1, y2) + 1):
            for column in range(min(x0, x1, x2), max(x0, x1, x2) + 1):
                d1 = (column - x1) * (y0 - y1) - (x0 - x1) * (row - y1)
                d2 = (column - x2) * (y1 - y2) - (x1 - x2) * (row - y2)
                d3 = (column - x0) * (y2 - y0) - (x2 - x0) * (row - y0)
                negative = d1 < 0 or d2 < 0 or d3 < 0
                positive = d1 > 0 or d2 > 0 or d3 > 0
                if not (negative and positive):
                    self.dot(column, row, colour)

    def text(self, x, y, text, colour, scale=1):
        for character in text:
            rows = LETTERS[character].split()
            for r, bits in enumerate(rows):
                for c, bit in enumerate(bits):
                    if bit == '1':
                        self.fill(x + c * scale, y + r * scale, scale, scale, colour)
            x += 6 * scale

    def centred_text(self, y, text, colour, scale=1):
        width = (6 * len(text) - 1) * scale
        self.text((self.width - width) // 2, y, text, colour, scale)


# Baseline JPEG writer: 4:4:4, standard Huffman tables, quality 90.
ZIGZAG = [
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22,
    15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55,
    62, 63]

LUMA_Q = [
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMA_Q = [
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32

DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_LUMA = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d], [
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa])
AC_CHROMA = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], [
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa])

COSINES = [[(math.sqrt(0.125) if u == 0 else 0.5) * math.cos((2 * x + 1) * u * math.pi / 16)
            for x in range(8)] for u in range(8)]


def scaled_table(table, quality=90):
    scale = 200 - 2 * quality
    return [min(255, max(1, (q * scale + 50) // 100)) for q in table]


def huffman_codes(table):
    bits, values = table
    codes = {}
    code = 0
    k = 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.buffer = 0
        self.count = 0

    def put(self, value, length):
        for shift in range(length - 1, -1, -1):
            self.buffer = (self.buffer << 1) | ((value >> shift) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.buffer)
                if self.buffer == 0xFF:
                    self.out.append(0)
                self.buffer = 0
                self.count = 0

    def flush(self):
        while self.count != 0:
            self.put(1, 1)


def magnitude(value):
    length = abs(value).bit_length()
    bits = value if value >= 0 else value + (1 << length) - 1
    return bits, length


def encode_block(block, quant, dc_codes, ac_codes, previous_dc, writer):
    coefficients = [0.0] * 64
    for u in range(8):
        for v in range(8):
            total = 0.0
            for y in range(8):
                row = block[y * 8:y * 8 + 8]
                cy = COSINES[u][y]
                total += cy * sum(COSINES[v][x] * row[x] for x in range(8))
            coefficients[u * 8 + v] = total
    quantised = [round(coefficients[ZIGZAG[i]] / quant[i]) for i in range(64)]
    bits, length = magnitude(quantised[0] - previous_dc)
    writer.put(*dc_codes[length])
    writer.put(bits, length)
    run = 0
    for value in quantised[1:]:
        if value == 0:
            run += 1
            continue
        while run > 15:
            writer.put(*ac_codes[0xF0])
            run -= 16
        bits, length = magnitude(value)
        writer.put(*ac_codes[(run << 4) | length])
        writer.put(bits, length)
        run = 0
    if run > 0:
        writer.put(*ac_codes[0x00])
    return quantised[0]


def jpeg_bytes(picture):
    luma_q = scaled_table(LUMA_Q)
    chroma_q = scaled_table(CHROMA_Q)
    out = bytearray(b'\xFF\xD8')
    out += b'\xFF\xE0' + struct.pack('>H5sBBBHHBB', 16, b'JFIF\0', 1, 1, 0, 1, 1, 0, 0)
    for index, table in enumerate((luma_q, chroma_q)):
        out += b'\xFF\xDB' + struct.pack('>HB', 67, index) + bytes(table)
    out += b'\xFF\xC0' + struct.pack('>HBHHB', 17, 8, picture.height, picture.width, 3)
    out += bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1])
    for kind, table in ((0x00, DC_LUMA), (0x10, AC_LUMA), (0x01, DC_CHROMA), (0x11, AC_CHROMA)):
        bits, values = table
        out += b'\xFF\xC4' + struct.pack('>HB', 3 + 16 + len(values), kind)
        out += bytes(bits) + bytes(values)
    out += b'\xFF\xDA' + struct.pack('>HB', 12, 3) + bytes([1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0])

    codes = [(huffman_codes(DC_LUMA), huffman_codes(AC_LUMA), luma_q),
             (huffman_codes(DC_CHROMA), huffman_codes(AC_CHROMA), chroma_q),
             (huffman_codes(DC_CHROMA), huffman_codes(AC_CHROMA), chroma_q)]
    planes = ([], [], [])
    for r, g, b in picture.pixels:
        planes[0].append(0.299 * r + 0.587 * g + 0.114 * b - 128)
        planes[1].append(-0.168736 * r - 0.331264 * g + 0.5 * b)
        planes[2].append(0.5 * r - 0.418688 * g - 0.081312 * b)
    writer = BitWriter()
    previous = [0, 0, 0]
    for block_y in range(0, picture.height, 8):
        for block_x in range(0, picture.width, 8):
            for component in range(3):
                block = []
                for y in range(8):
                    row = min(block_y + y, picture.height - 1)
                    for x in range(8):
                        column = min(block_x + x, picture.width - 1)
                        block.append(planes[component][row * picture.width + column])
                dc, ac, quant = codes[component]
                previous[component] = encode_block(block, quant, dc, ac, previous[component],
                                                   writer)
    writer.flush()
    out += writer.out + b'\xFF\xD9'
    return bytes(out)


# The pictures.
#
# The screens place their texts by baseline in the display font of height 20
# (glyphs reach about 19 dots above the baseline and 5 below):
#   - the idle screen: date, time and status icons at the top (baseline 25,
#     icons at y 2), lines in the middle (y 60, the notice at 190) and the
#     footer in white at 222;
#   - every other screen: the title at 35, the rows at 95, 155 and 215 with
#     the selection bar centred on them, and the lower lines at 205 and 215.
# Each background therefore gives its texts plain grounds of one colour and
# no words: on the idle screen a header band (0 to 33), a middle area and a
# dark footer band (200 to 239); elsewhere a title band (0 to 40) over a
# content area (44 to 239) that holds the three rows and the lower lines.
# tests/ui/layout_test.cpp checks every kind of screen against these grounds.
HEADER_BOTTOM = 34      # idle: header band is rows [0, 34)
FOOTER_TOP = 200        # idle: footer band is rows [200, 240)
TITLE_BOTTOM = 41       # title band is rows [0, 41)
CONTENT_TOP = 44        # content area is rows [44, 240)
BAR_W, BAR_H = 300, 40  # the selection bar, centred on a row's baseline

HEADER = (236, 241, 248)    # idle header band
MIDDLE = (255, 255, 255)    # idle middle area
FOOTER = (32, 72, 140)      # idle footer band (white text)
TITLE = (232, 238, 247)     # title band
CONTENT = (255, 255, 255)   # content area
BAR = (205, 222, 248)       # selection bar


def screen(accent):
    """A screen with a title band and a content area; the accent colour
    (one per kind of screen) is the rule between them and the side edges."""
    picture = Picture(SCREEN_W, SCREEN_H, CONTENT)
    picture.fill(0, 0, SCREEN_W, TITLE_BOTTOM, TITLE)
    picture.fill(0, TITLE_BOTTOM, SCREEN_W, CONTENT_TOP - TITLE_BOTTOM, accent)
    picture.fill(0, CONTENT_TOP, 2, SCREEN_H - CONTENT_TOP, accent)
    picture.fill(SCREEN_W - 2, CONTENT_TOP, 2, SCREEN_H - CONTENT_TOP, accent)
    return picture


def idle(accent, emblem=None):
    """The idle screen: header band, plain middle, dark footer band; an
    advert carries its own emblem (shapes only) in the middle."""
    picture = Picture(SCREEN_W, SCREEN_H, MIDDLE)
    picture.fill(0, 0, SCREEN_W, HEADER_BOTTOM, HEADER)
    picture.fill(0, HEADER_BOTTOM, SCREEN_W, 2, accent)
    picture.fill(0, FOOTER_TOP - 2, SCREEN_W, 2, accent)
    picture.fill(0, FOOTER_TOP, SCREEN_W, SCREEN_H - FOOTER_TOP, FOOTER)
    if emblem is not None:
        emblem(picture, accent)
    return picture


def card_emblem(picture, accent):
    # A payment card: rounded body, stripe and chip, in the middle area
    # between the subsidy line (60) and the notice (190).
    x, y, w, h = 110, 82, 100, 62
    picture.fill(x + 4, y, w - 8, h, accent)
    picture.fill(x, y + 4, w, h - 8, accent)
    picture.fill(x, y + 12, w, 10, (40, 40, 40))
    picture.fill(x + 12, y + 30, 18, 14, (230, 190, 60))


def rings_emblem(picture, accent):
    for radius, colour in ((34, accent), (24, MIDDLE), (14, accent)):
        for row in range(-radius, radius + 1):
            half = int(math.sqrt(radius * radius - row * row))
            picture.fill(160 - half, 114 + row, 2 * half + 1, 1, colour)


def bars_emblem(picture, accent):
    for bar in range(5):
        height = 14 + bar * 10
        picture.fill(112 + bar * 20, 150 - height, 14, height, accent)


def icon_battery(level, charging=False):
    picture = Picture(ICON, ICON)
    picture.frame(3, 8, 20, 12, BLACK, 2)
    picture.fill(23, 11, 3, 6, BLACK)
    colour = RED if level == 0 else GREEN
    for bar in range(level):
        picture.fill(6 + bar * 5, 11, 4, 6, colour)
    if charging:
        picture.triangle(((15, 4), (9, 15), (14, 15)), ORANGE)
        picture.triangle(((13, 13), (18, 13), (11, 24)), ORANGE)
    return picture


def icon_bars(count):
    picture = Picture(ICON, ICON)
    for bar in range(4):
        height = 5 + bar * 5
        colour = BLACK if bar < count else (210, 210, 210)
        picture.fill(3 + bar * 6, 24 - height, 4, height, colour)
    return picture


def icon_label(text, colour):
    picture = Picture(ICON, ICON)
    picture.fill(1, 6, 26, 16, colour)
    width = 6 * len(text) - 1
    picture.text((ICON - width) // 2, 10, text, WHITE)
    return picture


def icon_arrow(up, colour=BLACK):
    picture = Picture(ICON, ICON)
    if up:
        picture.triangle(((14, 3), (4, 14), (24, 14)), colour)
        picture.fill(10, 14, 8, 11, colour)
    else:
        picture.triangle(((14, 25), (4, 14), (24, 14)), colour)
        picture.fill(10, 3, 8, 11, colour)
    return picture


def icon_speaker(muted):
    picture = Picture(ICON, ICON)
    picture.fill(4, 10, 6, 8, BLACK)
    picture.triangle(((9, 10), (16, 3), (16, 14)), BLACK)
    picture.triangle(((9, 17), (16, 24), (16, 14)), BLACK)
    if muted:
        for step in range(8):
            picture.fill(18 + step, 10 + step, 2, 2, RED)
            picture.fill(25 - step, 10 + step, 2, 2, RED)
    else:
        picture.fill(19, 11, 2, 6, BLACK)
        picture.fill(23, 8, 2, 12, BLACK)
    return picture


def icon_connect():
    picture = icon_arrow(True)
    right = icon_arrow(False, BLUE)
    for y in range(ICON):
        for x in range(ICON):
            if x >= 14:
                picture.pixels[y * ICON + x] = right.pixels[y * ICON + x]
            elif x >= 10:
                picture.pixels[y * ICON + x] = list(WHITE)
    return picture


def icon_dongle(up):
    picture = Picture(ICON, ICON)
    picture.fill(3, 9, 14, 10, GREY)
    picture.fill(17, 11, 4, 6, BLACK)
    arrow = GREEN if up else RED
    if up:
        picture.triangle(((24, 4), (20, 10), (27, 10)), arrow)
    else:
        picture.triangle(((24, 24), (20, 18), (27, 18)), arrow)
    return picture


def pictures():
    result = {}
    accents = {
        "welcome.jpg": ((70, 120, 200), None),
        "basepage.jpg": ((90, 140, 210), None),
        "PcPos.jpg": ((60, 150, 120), None),
        "advert1.jpg": ((200, 90, 90), card_emblem),
        "advert2.jpg": ((60, 160, 80), rings_emblem),
        "advert3.jpg": ((90, 90, 200), bars_emblem),
    }
    for name, (accent, emblem) in accents.items():
        result[name] = idle(accent, emblem)
    screens = {
        "PCPOSCard.jpg": (60, 150, 120),
        "menuBack.jpg": (110, 110, 190),
        "msgBack.jpg": (120, 120, 120),
        "pinBack.jpg": (180, 100, 60),
        "configBack.jpg": (90, 90, 100),
        "itemBack.jpg": (60, 140, 180),
        "amtPinBack.jpg": (200, 130, 50),
        "connForg.jpg": (60, 150, 60),
        "largeInBG.jpg": (110, 110, 150),
    }
    for name, accent in screens.items():
        result[name] = screen(accent)

    selected = Picture(BAR_W, BAR_H, BAR)
    selected.frame(0, 0, BAR_W, BAR_H, BLUE, 2)
    result["selected.jpg"] = selected

    warning = Picture(192, 100, (255, 236, 160))
    warning.frame(0, 0, 192, 100, ORANGE, 4)
    warning.triangle(((96, 14), (66, 66), (126, 66)), ORANGE)
    warning.fill(93, 30, 6, 22, BLACK)
    warning.fill(93, 56, 6, 6, BLACK)
    result["warning.jpg"] = warning

    for level in range(4):
        result["battery%d.jpg" % level] = icon_battery(level)
    result["charging.jpg"] = icon_battery(3, charging=True)
    result["debug.jpg"] = icon_label("DBG", RED)
    result["lan.jpg"] = icon_label("LAN", BLUE)
    result["mci.jpg"] = icon_label("MCI", (0, 150, 200))
    result["mtn.jpg"] = icon_label("MTN", (230, 180, 0))
    result["rightel.jpg"] = icon_label("RTL", (140, 30, 140))
    result["mute.jpg"] = icon_speaker(True)
    result["speaker.jpg"] = icon_speaker(False)
    result["telephone.jpg"] = icon_label("TEL", GREY)
    result["update.jpg"] = icon_label("UPD", GREEN)
    result["usb.jpg"] = icon_label("USB", BLACK)
    for level in range(5):
        result["wifi%d.jpg" % level] = icon_bars(level)
    result["none.jpg"] = Picture(ICON, ICON)
    result["send.jpg"] = icon_arrow(True, GREEN)
    result["receive.jpg"] = icon_arrow(False, BLUE)
    result["connect.jpg"] = icon_connect()
    result["gprs.jpg"] = icon_label("G", (0, 120, 60))
    result["up-arrow.jpg"] = icon_arrow(True)
    result["down-arrow.jpg"] = icon_arrow(False)
    orange_bar = Picture(ICON, ICON)
    orange_bar.fill(0, 10, ICON, 8, ORANGE)
    result["orange-bar.jpg"] = orange_bar
    orange_box = Picture(ICON, ICON)
    orange_box.fill(2, 2, ICON - 4, ICON - 4, ORANGE)
    result["orange-box.jpg"] = orange_box
    result["dongle-up.jpg"] = icon_dongle(True)
    result["dongle-down.jpg"] = icon_dongle(False)
    return result


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "data")
    os.makedirs(folder, exist_ok=True)
    for name, picture in sorted(pictures().items()):
        with open(os.path.join(folder, name), "wb") as file:
            file.write(jpeg_bytes(picture))


if __name__ == "__main__":
    main()
