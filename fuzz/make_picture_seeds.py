#!/usr/bin/env python3
"""Writes the small seed PNG and JPEG files of fuzz/corpus-picture (run once; the bytes are
committed).

Everything is laid out by hand with the standard library, so the seeds cover forms our own
writers never produce: every PNG colour type and depth, Adam7 interlacing, transparency;
baseline, subsampled, restart-marked and progressive JPEG."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus-picture")

# ------------------------------------------------------------------ PNG

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def pack_row(depth, samples):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    if depth == 8:
        return bytes(samples)
    row = bytearray((len(samples) * depth + 7) // 8)
    for i, v in enumerate(samples):
        bit = i * depth
        row[bit // 8] |= v << (8 - depth - bit % 8)
    return bytes(row)


def png(width, height, color_type, depth, pixel, plte=b"", trns=b"", interlace=False, filt=0):
    """pixel(x, y) gives the tuple of samples of one pixel."""
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not xs:
            continue
        for y in range(y0, height, dy):
            samples = [s for x in xs for s in pixel(x, y)]
            row = pack_row(depth, samples)
            if filt == 1:  # Sub, on whole bytes of a pixel
                bpp = max(1, CHANNELS[color_type] * depth // 8)
                row = bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 0xFF
                            for i in range(len(row)))
            raw += bytes([filt]) + row
    ihdr = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 1 if interlace else 0)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    if plte:
        out += chunk(b"PLTE", plte)
    if trns:
        out += chunk(b"tRNS", trns)
    return out + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def wave(x, y, top):
    return (x * 37 + y * 11) % (top + 1)


PNG_SEEDS = {
    "grey1.png": png(9, 3, 0, 1, lambda x, y: ((x + y) % 2,)),
    "grey4-interlaced.png": png(10, 9, 0, 4, lambda x, y: (wave(x, y, 15),), interlace=True),
    "grey8-sub.png": png(5, 4, 0, 8, lambda x, y: (wave(x, y, 255),), filt=1),
    "grey16.png": png(3, 2, 0, 16, lambda x, y: (wave(x, y, 65535),)),
    "grey8-colourkey.png": png(4, 2, 0, 8, lambda x, y: (x * 60,), trns=struct.pack(">H", 60)),
    "greyalpha8.png": png(4, 2, 4, 8, lambda x, y: (x * 60, y * 255)),
    "greyalpha16-interlaced.png": png(9, 9, 4, 16, lambda x, y: (wave(x, y, 65535), 40000),
                                      interlace=True),
    "palette2-trns.png": png(5, 2, 3, 2, lambda x, y: ((x + y) % 3,),
                             plte=bytes([0, 0, 0, 255, 0, 0, 10, 20, 30]), trns=bytes([0, 128])),
    "palette8.png": png(3, 3, 3, 8, lambda x, y: ((x * 3 + y) % 4,),
                        plte=bytes(range(12))),
    "rgb8-interlaced.png": png(10, 9, 2, 8, lambda x, y: (wave(x, y, 255), y * 20, 255 - x),
                               interlace=True),
    "rgb8-colourkey.png": png(2, 2, 2, 8, lambda x, y: (x, y, 3),
                              trns=struct.pack(">HHH", 1, 0, 3)),
    "rgb16.png": png(2, 2, 2, 16, lambda x, y: (65535, x * 30000, y * 20000)),
    "rgba8.png": png(3, 2, 6, 8, lambda x, y: (200, x * 100, y * 200, x * 120), filt=1),
    "rgba16.png": png(2, 1, 6, 16, lambda x, y: (0, 0, 0, x * 65535)),
}

# ----------------------------------------------------------------- JPEG

# Quantisation all ones; Huffman tables of two codes each, "0" and "10" (a code of
# all ones is not allowed):
#   DC: "0" no change, "10" + 2 bits a change of category 2 (-3, -2, 2, 3)
#   AC: "0" end of block, "10" + 1 bit a coefficient of -1 or 1 with no run before it


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def huffman(table_class, table_id, symbols):
    counts = bytes([1, 1] + [0] * 14)
    return bytes([table_class << 4 | table_id]) + counts + bytes(symbols)


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i) & 1
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)  # byte stuffing
                self.acc = self.n = 0

    def flush(self):
        if self.n:
            self.put(0x7F, 8 - self.n)  # pad with ones
        data = bytes(self.out)
        self.out = bytearray()
        return data


DC_CHANGES = {-3: 0, -2: 1, 2: 2, 3: 3}


def put_dc(bits, change):
    if change == 0:
        bits.put(0, 1)
    else:
        bits.put(0b10, 2)
        bits.put(DC_CHANGES[change], 2)


def put_ac(bits, coefficients):
    for c in coefficients:
        bits.put(0b10, 2)
        bits.put(1 if c > 0 else 0, 1)
    if len(coefficients) < 63:
        bits.put(0, 1)


def block(seed):
    """A DC change and a few AC coefficients, different for each block."""
    change = [0, 2, -3, 3, -2][seed % 5]
    return change, [1 if (seed >> i) & 1 else -1 for i in range(seed % 4)]


def jpeg(width, height, components, sampling=(1, 1), progressive=False, restart=0):
    """components 1 or 3; sampling is the luma factor (chroma is 1x1)."""
    hs, vs = sampling
    comps = [(1, hs, vs)] + [(2 + i, 1, 1) for i in range(components - 1)]
    head = b"\xff\xd8" + segment(0xDB, bytes([0]) + bytes([1] * 64))
    sof = struct.pack(">BHHB", 8, height, width, components)
    sof += b"".join(bytes([cid, h << 4 | v, 0]) for cid, h, v in comps)
    head += segment(0xC2 if progressive else 0xC0, sof)
    head += segment(0xC4, huffman(0, 0, [0, 2]) + huffman(1, 0, [0x00, 0x01]))
    if restart:
        head += segment(0xDD, struct.pack(">H", restart))
    mcus_x = -(-width // (8 * hs))
    mcus_y = -(-height // (8 * vs))
    bits = Bits()
    seed = 0
    if not progressive:
        sos = bytes([components]) + b"".join(bytes([cid, 0x00]) for cid, _, _ in comps)
        scan = bytearray()
        for m in range(mcus_x * mcus_y):
            if restart and m and m % restart == 0:
                scan += bits.flush() + bytes([0xFF, 0xD0 + (m // restart - 1) % 8])
            for _, h, v in comps:
                for _ in range(h * v):
                    change, ac = block(seed)
                    seed += 1
                    put_dc(bits, change)
                    put_ac(bits, ac)
        scan += bits.flush()
        body = segment(0xDA, sos + bytes([0, 63, 0])) + bytes(scan)
    else:
        # First the DC of every component in one scan, then each component's AC.
        sos = bytes([components]) + b"".join(bytes([cid, 0x00]) for cid, _, _ in comps)
        for _ in range(mcus_x * mcus_y):
            for _, h, v in comps:
                for _ in range(h * v):
                    put_dc(bits, block(seed)[0])
                    seed += 1
        body = segment(0xDA, sos + bytes([0, 0, 0])) + bits.flush()
        for cid, h, v in comps:
            blocks = -(-width * h // (8 * hs)) * -(-height * v // (8 * vs))
            for b in range(blocks):
                put_ac(bits, block(b + cid)[1])
            body += segment(0xDA, bytes([1, cid, 0x00, 1, 63, 0])) + bits.flush()
    return head + body + b"\xff\xd9"


JPEG_SEEDS = {
    "grey-8x8.jpg": jpeg(8, 8, 1),
    "grey-16x16-restarts.jpg": jpeg(16, 16, 1, restart=1),
    "colour-444.jpg": jpeg(16, 16, 3),
    "colour-420.jpg": jpeg(16, 16, 3, sampling=(2, 2)),
    "colour-odd-size.jpg": jpeg(13, 9, 3, sampling=(2, 1)),
    "grey-progressive.jpg": jpeg(16, 16, 1, progressive=True),
    "colour-444-progressive.jpg": jpeg(16, 16, 3, progressive=True),
}

os.makedirs(OUT, exist_ok=True)
for name, data in {**PNG_SEEDS, **JPEG_SEEDS}.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
