#!/usr/bin/env python3
"""Compares the viewer's decoding of DICOM files with dcmtk's.

For each file: the viewer's picture (glidescale-tool decode) against dcmtk's
8-bit rendering with the same window (the file's first window for pictures of
more than 8 bits that carry one, else the pixels' own range), after dcmtk's
decompressors where dcm2pnm needs them. Prints one line per file and the
largest difference in levels; files dcmtk cannot render are listed as such.

usage: tools/dicom_vs_dcmtk.py TOOL FILE...
"""
import os
import subprocess
import sys
import tempfile


def read_pnm(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"P7"):
        head, _, body = data.partition(b"ENDHDR\n")
        fields = dict(l.split(b" ", 1) for l in head.split(b"\n")[1:] if b" " in l)
        w, h, d = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
        mx = int(fields[b"MAXVAL"])
    else:
        parts, pos = [], 2
        while len(parts) < 3:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            parts.append(int(data[start:pos]))
        pos += 1
        w, h, mx = parts
        d = 3 if data.startswith(b"P6") else 1
        body = data[pos:]
    bps = 2 if mx > 255 else 1
    vals = []
    for i in range(w * h * d):
        v = body[i * bps] if bps == 1 else (body[2 * i] << 8) | body[2 * i + 1]
        vals.append(v * 255.0 / mx)
    return w, h, d, vals


def dcmtk_render(path, out, tmp):
    dump = subprocess.run(["dcmdump", "+P", "0028,1050", "+P", "0028,0101", path],
                          capture_output=True, text=True).stdout
    stored = 8
    # The first one found: an icon's pixel module nests in a later sequence.
    lines = dump.splitlines()
    for line in lines:
        if line.startswith("(0028,0101)"):
            stored = int(line.split()[2])
            break
    has_window = any(l.startswith("(0028,1050)") for l in lines)
    window = ["+Wi", "1"] if has_window and stored > 8 else ["+Wm"]
    for pre in (None, "dcmdjpls", "dcmdrle", "dcmdjpeg"):
        src = path
        if pre:
            src = os.path.join(tmp, "plain.dcm")
            if subprocess.run([pre, path, src], capture_output=True).returncode != 0:
                continue
        if subprocess.run(["dcm2pnm", *window, src, out], capture_output=True).returncode == 0:
            return True
    return False


def main():
    tool = sys.argv[1]
    worst_all = 0
    with tempfile.TemporaryDirectory() as tmp:
        for path in sys.argv[2:]:
            name = os.path.basename(path)
            ref = os.path.join(tmp, "ref.pnm")
            ours = os.path.join(tmp, "ours.pam")
            if os.path.exists(ref):
                os.remove(ref)
            if not dcmtk_render(path, ref, tmp):
                print(f"{name}: dcmtk does not render it")
                continue
            r = subprocess.run([tool, "decode", path, ours], capture_output=True, text=True)
            if r.returncode != 0:
                print(f"{name}: FAILS here: {r.stderr.strip()}")
                continue
            rw, rh, rd, rv = read_pnm(ref)
            ow, oh, od, ov = read_pnm(ours)
            if (rw, rh) != (ow, oh):
                print(f"{name}: size {ow}x{oh}, dcmtk {rw}x{rh}")
                continue
            worst = 0
            for i in range(rw * rh):
                for c in range(max(rd, od)):
                    a = rv[i * rd + min(c, rd - 1)]
                    b = ov[i * od + min(c, od - 1)]
                    worst = max(worst, abs(a - b))
            worst_all = max(worst_all, worst)
            print(f"{name}: largest difference {worst:.1f} levels")
    print(f"worst: {worst_all:.1f}")


if __name__ == "__main__":
    main()
