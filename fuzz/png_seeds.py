#!/usr/bin/env python3
"""Writes the seed files of the png fuzz target into fuzz/corpus/png: small
pictures of every colour type and bit depth, interlaced and not, with
transparency, the metadata chunks the reader looks at, and a few damaged ones.
Run from anywhere; the output is deterministic."""
import os
import random
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "png")
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    per = 8 // depth
    out = bytearray()
    for i in range(0, len(samples), per):
        b = 0
        for j in range(per):
            v = samples[i + j] if i + j < len(samples) else 0
            b |= v << (8 - depth * (j + 1))
        out.append(b)
    return bytes(out)


def image_data(w, h, ct, depth, interlaced, rng, filt):
    ch = CHANNELS[ct]
    maxv = (1 << depth) - 1
    pix = [[[rng.randint(0, maxv) for _ in range(ch)] for _ in range(w)] for _ in range(h)]
    raw = bytearray()
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        cols = range(x0, w, dx)
        if not cols:
            continue
        for y in range(y0, h, dy):
            samples = [s for x in cols for s in pix[y][x]]
            raw.append(filt if depth >= 8 else 0)
            row = pack_row(samples, depth)
            if filt == 1 and depth >= 8:  # Sub
                bpp = ch * depth // 8
                row = bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 255 for i in range(len(row)))
            raw += row
    return zlib.compress(bytes(raw), 9)


def png(w, h, ct, depth, interlaced=False, extra=b"", seed=1, filt=0, after=b""):
    rng = random.Random(seed)
    ihdr = struct.pack(">IIBBBBB", w, h, depth, ct, 0, 0, 1 if interlaced else 0)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    if ct == 3:
        out += chunk(b"PLTE", bytes(rng.randint(0, 255) for _ in range(3 * (1 << depth))))
    out += extra
    out += chunk(b"IDAT", image_data(w, h, ct, depth, interlaced, rng, filt))
    out += after + chunk(b"IEND", b"")
    return out


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    for ct, depths in {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}.items():
        for d in depths:
            write(f"c{ct}d{d:02}.png", png(9, 7, ct, d, seed=ct * 100 + d, filt=1))
            write(f"c{ct}d{d:02}i.png", png(11, 9, ct, d, interlaced=True, seed=ct * 100 + d + 1))
    write("pal_trns.png", png(8, 8, 3, 8, extra=chunk(b"tRNS", bytes([0, 128, 255, 7]))))
    write("pal1_trns.png", png(13, 3, 3, 1, extra=chunk(b"tRNS", b"\x00")))
    write("gray_trns.png", png(8, 8, 0, 8, extra=chunk(b"tRNS", struct.pack(">H", 5))))
    write("gray1_trns.png", png(17, 2, 0, 1, extra=chunk(b"tRNS", struct.pack(">H", 1))))
    write("rgb16_trns.png", png(6, 6, 2, 16, extra=chunk(b"tRNS", struct.pack(">HHH", 1, 2, 3))))
    meta = (chunk(b"pHYs", struct.pack(">IIB", 2835, 5670, 1))
            + chunk(b"bKGD", struct.pack(">HHH", 65535, 0, 4096))
            + chunk(b"tEXt", b"Title\x00abc")
            + chunk(b"zTXt", b"Comment\x00\x00" + zlib.compress(b"zipped text"))
            + chunk(b"iTXt", b"Author\x00\x00\x00de\x00Autor\x00Jos\xc3\xa9")
            + chunk(b"iTXt", b"XML:com.adobe.xmp\x00\x01\x00\x00\x00" + zlib.compress(b"<x:xmpmeta/>"))
            + chunk(b"iCCP", b"sRGB\x00\x00" + zlib.compress(bytes(range(256)) * 2))
            + chunk(b"eXIf", b"MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00"))
    write("metadata.png", png(5, 5, 2, 8, extra=meta))
    raw_exif = b"\nexif\n      12\n4d4d002a0000000800000000\n"
    write("raw_profile.png", png(3, 3, 0, 8, extra=chunk(b"zTXt", b"Raw profile type exif\x00\x00" + zlib.compress(raw_exif))))
    write("text_after_idat.png", png(4, 4, 6, 8, after=chunk(b"tEXt", b"Late\x00text")))
    good = png(16, 16, 2, 8, seed=7)
    write("truncated.png", good[: len(good) // 2])
    bad = bytearray(good)
    bad[-20] ^= 0xFF  # inside the IDAT data: breaks its CRC
    write("bad_crc.png", bytes(bad))
    write("garbage_after_iend.png", good + b"garbage")
    huge = struct.pack(">IIBBBBB", 0x7FFFFFFF, 0x7FFFFFFF, 8, 2, 0, 0, 0)
    write("huge_header.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", huge)
          + chunk(b"IDAT", zlib.compress(bytes(4096))) + chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
