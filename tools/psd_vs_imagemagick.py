#!/usr/bin/env python3
"""Compares the viewer's merged image of PSD files with ImageMagick's.

For each file: the viewer's picture (glidescale-tool decode) against
ImageMagick's merged image ("FILE[0]"), both as 8-bit RGBA; colour is compared
where the pixel is not fully transparent, alpha everywhere. Prints the largest
difference in levels per file; files either side refuses are listed as such.

usage: tools/psd_vs_imagemagick.py TOOL FILE...
"""
import os
import subprocess
import sys
import tempfile


def read_pam(path):
    data = open(path, "rb").read()
    head, _, body = data.partition(b"ENDHDR\n")
    f = dict(l.split(b" ", 1) for l in head.split(b"\n")[1:] if b" " in l)
    w, h, d, mx = (int(f[k]) for k in (b"WIDTH", b"HEIGHT", b"DEPTH", b"MAXVAL"))
    bps = 2 if mx > 255 else 1
    px = []
    for i in range(w * h):
        s = []
        for c in range(d):
            j = (i * d + c) * bps
            v = body[j] if bps == 1 else (body[j] << 8) | body[j + 1]
            s.append(v * 255.0 / mx)
        if d in (1, 2):
            s = [s[0]] * 3 + s[1:]
        if len(s) == 3:
            s.append(255.0)
        px.append(s)
    return w, h, px


def main():
    tool = sys.argv[1]
    worst_all = 0
    with tempfile.TemporaryDirectory() as tmp:
        ref, ours = os.path.join(tmp, "ref.pam"), os.path.join(tmp, "ours.pam")
        for path in sys.argv[2:]:
            name = os.path.basename(path)
            for f in (ref, ours):
                if os.path.exists(f):
                    os.remove(f)
            if subprocess.run(["convert", path + "[0]", "-depth", "8", "PAM:" + ref],
                              capture_output=True).returncode != 0 or not os.path.exists(ref):
                print(f"{name}: ImageMagick refuses it")
                continue
            r = subprocess.run([tool, "decode", path, ours], capture_output=True, text=True)
            if r.returncode != 0:
                print(f"{name}: refused here: {r.stderr.strip()}")
                continue
            rw, rh, rp = read_pam(ref)
            ow, oh, op = read_pam(ours)
            if (rw, rh) != (ow, oh):
                print(f"{name}: size {ow}x{oh}, ImageMagick {rw}x{rh}")
                continue
            worst = 0
            for a, b in zip(rp, op):
                worst = max(worst, abs(a[3] - b[3]))
                if a[3] > 0 and b[3] > 0:
                    worst = max(worst, *(abs(a[c] - b[c]) for c in range(3)))
            worst_all = max(worst_all, worst)
            print(f"{name}: largest difference {worst:.1f} levels")
    print(f"worst: {worst_all:.1f}")


if __name__ == "__main__":
    main()
