#!/usr/bin/env python3
"""Writes the seed files for the newer paths of the dicom, psd and jpeg fuzz
targets: DICOM deflated image frames, float and double float data, 1-bit RLE,
big-endian byte samples in words, a segmented palette and a deflated data set;
Photoshop documents with ZIP data (with and without prediction), merged
transparency, saved selections and 32-bit gray; and the JPEG streams of the
12-bit and lossless DICOM seeds as standalone files. The JPEG-LS, 12-bit JPEG
and RLE DICOM seeds were made from the repository's own fixtures with dcmtk's
encoders (dcmcjpls, dcmcjpeg +ee, dcmcrle), and the HTJ2K one with OpenJPH's
library (tests/data/dicom/good/gray12_htj2k.dcm). Run from anywhere; the output is
deterministic."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def el(g, e, vr, value, little=True):
    if len(value) & 1:
        value += b"\0" if vr in (b"UI", b"OB") else b" "
    o = "<" if little else ">"
    head = struct.pack(o + "HH", g, e) + vr
    if vr in (b"OB", b"OW", b"OF", b"OD", b"SQ", b"UN", b"UT"):
        return head + b"\0\0" + struct.pack(o + "I", len(value)) + value
    return head + struct.pack(o + "H", len(value)) + value


def us(e, v, little=True):
    return el(0x0028, e, b"US", struct.pack("<H" if little else ">H", v), little)


def meta(syntax):
    return b"\0" * 128 + b"DICM" + el(0x0002, 0x0010, b"UI", syntax.encode())


def module(w, h, spp, bits, photometric, frames=1, little=True, signed=0):
    b = us(0x0002, spp, little) + el(0x0028, 0x0004, b"CS", photometric.encode(), little)
    if frames > 1:
        b += el(0x0028, 0x0008, b"IS", str(frames).encode(), little)
    b += us(0x0010, h, little) + us(0x0011, w, little) + us(0x0100, bits, little)
    b += us(0x0101, bits, little) + us(0x0102, bits - 1, little) + us(0x0103, signed, little)
    return b


def encapsulated(fragments):
    b = struct.pack("<HH", 0x7FE0, 0x0010) + b"OB\0\0" + struct.pack("<I", 0xFFFFFFFF)
    b += struct.pack("<HHI", 0xFFFE, 0xE000, 0)
    for f in fragments:
        if len(f) & 1:
            f += b"\0"
        b += struct.pack("<HHI", 0xFFFE, 0xE000, len(f)) + f
    return b + struct.pack("<HHI", 0xFFFE, 0xE0DD, 0)


def raw_deflate(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def dicom_seeds():
    out = {}
    frames = [bytes(range(i * 16, i * 16 + 16)) * 2 for i in range(3)]  # 16-bit 4 x 2
    out["deflated_frames.dcm"] = meta("1.2.840.10008.1.2.8.1") + module(4, 2, 1, 16, "MONOCHROME2", 3) + \
        encapsulated([raw_deflate(f) for f in frames])
    out["float.dcm"] = meta("1.2.840.10008.1.2.1") + module(3, 2, 1, 32, "MONOCHROME2") + \
        el(0x7FE0, 0x0008, b"OF", struct.pack("<6f", -1.5, 0, 0.25, 7, 1e30, float("nan")))
    out["double.dcm"] = meta("1.2.840.10008.1.2.1") + module(3, 1, 1, 64, "MONOCHROME2") + \
        el(0x7FE0, 0x0009, b"OD", struct.pack("<3d", -2.5, 0.5, 3.5))
    rle = struct.pack("<16I", 1, 64, *([0] * 14)) + bytes([1, 0x81, 0x18, 0xFF, 0x3C])
    out["rle_1bit.dcm"] = meta("1.2.840.10008.1.2.5") + module(16, 2, 1, 1, "MONOCHROME2") + encapsulated([rle])
    logical = bytes(range(10, 37)) + b"\0"
    swapped = b"".join(logical[i + 1:i + 2] + logical[i:i + 1] for i in range(0, 28, 2))
    out["big_endian_odd.dcm"] = meta("1.2.840.10008.1.2.2") + \
        module(3, 1, 3, 8, "RGB", 3, little=False) + us(0x0006, 0, False) + el(0x7FE0, 0x0010, b"OW", swapped, False)
    seg = struct.pack("<" + "H" * 14, 0, 2, 0, 0x4000, 1, 100, 0xFFFF, 2, 3, 0, 0, 0, 1, 0)
    desc = struct.pack("<3H", 0, 0, 16)
    body = module(4, 1, 1, 8, "PALETTE COLOR")
    for e in (0x1101, 0x1102, 0x1103):
        body += el(0x0028, e, b"US", desc)
    for e in (0x1221, 0x1222, 0x1223):
        body += el(0x0028, e, b"OW", seg)
    out["segmented_palette.dcm"] = meta("1.2.840.10008.1.2.1") + body + el(0x7FE0, 0x0010, b"OB", bytes([0, 5, 200, 255]))
    inner = module(8, 4, 1, 8, "MONOCHROME2") + el(0x7FE0, 0x0010, b"OB", bytes(range(0, 256, 8)))
    out["deflated_dataset.dcm"] = meta("1.2.840.10008.1.2.1.99") + raw_deflate(inner + b"\0" * 4096)
    return out


def psd(channels, width, height, depth, mode, planes, compression=0, resources=b"", layer_count=0):
    b = b"8BPS" + struct.pack(">H6xHIIHH", 1, channels, height, width, depth, mode)
    b += struct.pack(">I", 0)
    b += struct.pack(">I", len(resources)) + resources
    if layer_count:
        b += struct.pack(">IIh", 6, 2, layer_count)
    else:
        b += struct.pack(">I", 0)
    b += struct.pack(">H", compression)
    data = b"".join(planes)
    if compression >= 2:
        if compression == 3:
            row = (width * depth + 7) // 8
            rows = []
            for i in range(0, len(data), row):
                r = bytearray(data[i:i + row])
                if depth == 16:
                    for x in range(len(r) // 2 - 1, 0, -1):
                        v = ((r[2 * x] << 8 | r[2 * x + 1]) - (r[2 * x - 2] << 8 | r[2 * x - 1])) & 0xFFFF
                        r[2 * x], r[2 * x + 1] = v >> 8, v & 0xFF
                else:
                    if depth == 32:
                        w = len(r) // 4
                        r = bytearray(r[4 * x + k] for k in range(4) for x in range(w))
                    for x in range(len(r) - 1, 0, -1):
                        r[x] = (r[x] - r[x - 1]) & 0xFF
                rows.append(bytes(r))
            data = b"".join(rows)
        data = zlib.compress(data)
    return b + data


def resource(rid, data):
    if len(data) & 1:
        data += b"\0"
    return b"8BIM" + struct.pack(">HHI", rid, 0, len(data)) + data


def psd_seeds():
    out = {}
    rgb = [bytes([x * 16 for x in range(16)]), bytes([255 - x * 16 for x in range(16)]),
           bytes([128] * 16), bytes([0, 64, 128, 255] * 4)]
    out["zip_rgba.psd"] = psd(4, 4, 4, 8, 3, rgb, 2, layer_count=-1)
    out["zip_predict_rgba.psd"] = psd(4, 4, 4, 8, 3, rgb, 3, layer_count=-1)
    out["zip_predict16.psd"] = psd(3, 2, 2, 16, 3, [bytes(range(8)), bytes(range(8, 16)), bytes(range(16, 24))], 3)
    gray32 = struct.pack(">4f", 0, 0.25, 0.5, 1.0)
    out["gray32_zip_predict.psd"] = psd(1, 2, 2, 32, 1, [gray32], 3)
    out["saved_selection.psd"] = psd(4, 4, 4, 8, 3, rgb, 0, resource(1006, b"\x07Alpha 1") + resource(1053, b"\0\0\0\x09"))
    return out


def jpeg_stream(path):
    data = open(path, "rb").read()
    start = data.index(b"\xff\xd8\xff")
    end = data.rindex(b"\xff\xd9") + 2
    return data[start:end]


def main():
    for name, data in dicom_seeds().items():
        open(os.path.join(CORPUS, "dicom", name), "wb").write(data)
    for name, data in psd_seeds().items():
        open(os.path.join(CORPUS, "psd", name), "wb").write(data)
    dicom = os.path.join(CORPUS, "dicom")
    open(os.path.join(CORPUS, "jpeg", "twelve_bit.jpg"), "wb").write(jpeg_stream(os.path.join(dicom, "gray12_jpeg12.dcm")))
    open(os.path.join(CORPUS, "jpeg", "lossless.jpg"), "wb").write(jpeg_stream(os.path.join(dicom, "gray12_sv1.dcm")))


if __name__ == "__main__":
    main()
