#!/usr/bin/env python3
"""The window benchmarks' measuring side: starts viewers on an X display and
watches the screen through `xwd -root`.

    window_bench.py first   RUNS THRESHOLD FILE VIEWER...
    window_bench.py browse  RUNS PAUSE FILE1 ... FILE5 -- VIEWER...

VIEWER is name=key=command, the command split on spaces, FILE(S) appended;
key is the viewer's next-picture key for xdotool ("-" when unused).

first: the time from launch until the screen holds more than THRESHOLD
distinct colours in a sample (the controls and the desktop alone hold a few
hundred; a photo holds thousands).
browse: after the picture is shown, a click on the middle of the window,
PAUSE seconds per picture, then the next key four times; each time from the
key until most of a sample of the window's middle has changed.

Runs are interleaved (viewer A, B, C, A, B, C, ...). Each viewer's peak
resident memory (VmHWM) is read from /proc just before it is closed. Prints
every run and the medians.
"""
import ctypes
import ctypes.util
import os
import statistics
import struct
import subprocess
import sys
import time

DISPLAY = os.environ["DISPLAY"]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class _RootGrabber:
    """What `xwd -root` does (XGetImage of the root window), from one
    connection kept open: starting xwd for each look costs some 40 ms, which
    would be the resolution of every figure."""

    def __init__(self):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11 = x11
        self.display = x11.XOpenDisplay(DISPLAY.encode())
        if not self.display:
            raise OSError("cannot open the display")
        self.root = x11.XDefaultRootWindow(self.display)
        self.width = x11.XDisplayWidth(self.display, 0)
        self.height = x11.XDisplayHeight(self.display, 0)

    def grab(self, box=None):
        x, y, w, h = box if box else (0, 0, self.width, self.height)
        x, y = max(0, x), max(0, y)
        w, h = min(w, self.width - x), min(h, self.height - y)
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h,
                                   0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        img = image.contents
        data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        result = (img.width, img.height, img.bytes_per_line, img.bits_per_pixel // 8, data)
        self.x11.XFree(img.data)
        img.data = None
        self.x11.XFree(image)
        return result


try:
    _grabber = _RootGrabber()
except OSError:
    _grabber = None


def grab(box=None):
    """The root window, or its part box (x, y, w, h), as (width, height, bytes
    per line, bytes per pixel, pixels)."""
    if _grabber:
        return _grabber.grab(box)
    data = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, check=True).stdout
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
    if bits_per_pixel not in (24, 32):
        sys.exit(f"xwd gave {bits_per_pixel} bits per pixel; the display must be 24-bit")
    offset = header_size + ncolors * 12
    return width, height, bytes_per_line, bits_per_pixel // 8, data[offset:]


def sample(box=None, step=8):
    """Pixels of every step-th column of every step-th row, inside box
    (x, y, w, h) when given, else the whole screen."""
    width, height, stride, bpp, px = grab(box)
    if _grabber:
        x0, y0, x1, y1 = 0, 0, width, height  # the grab is the box
    else:
        x0, y0, w, h = box if box else (0, 0, width, height)
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(width, x0 + w), min(height, y0 + h)
    out = []
    for y in range(y0, y1, step):
        row = px[y * stride + x0 * bpp:y * stride + x1 * bpp]
        out.extend(zip(row[0::bpp * step], row[1::bpp * step], row[2::bpp * step]))
    return out


def distinct_colours(box=None):
    return len(set(sample(box, 8)))


def vm_hwm_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return float("nan")


def wait_quiet(threshold, timeout=10):
    """Until the screen is back to (nearly) nothing after a viewer closed."""
    deadline = time.monotonic() + timeout
    while distinct_colours() > threshold and time.monotonic() < deadline:
        time.sleep(0.05)


def close(proc):
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def launch(command, files):
    return subprocess.Popen(command.split() + files, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def wait_for_picture(threshold, t0, timeout=20):
    while time.monotonic() - t0 < timeout:
        if distinct_colours() > threshold:
            return time.monotonic() - t0
    return float("nan")


def window_box(pid):
    """The middle half of the viewer's window, or None."""
    try:
        wid = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)],
                             capture_output=True, text=True, timeout=10).stdout.split()
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid[-1]],
                             capture_output=True, text=True, check=True).stdout
    except (IndexError, subprocess.SubprocessError):
        return None
    g = dict(line.split("=") for line in geo.split())
    x, y, w, h = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    return (x + w // 4, y + h // 4, w // 2, h // 2), wid[-1]


def first_picture(runs, threshold, files, viewers):
    times = {name: [] for name, _, _ in viewers}
    memory = {name: [] for name, _, _ in viewers}
    for run in range(runs + 1):  # run 0 warms caches and is not counted
        for name, _, command in viewers:
            wait_quiet(threshold // 4)
            t0 = time.monotonic()
            proc = launch(command, files)
            elapsed = wait_for_picture(threshold, t0)
            time.sleep(1.0)  # what the first second costs counts towards the peak
            hwm = vm_hwm_mb(proc.pid)
            close(proc)
            if run:
                times[name].append(elapsed * 1000)
                memory[name].append(hwm)
    report("first picture (ms, launch to photo on screen)", times, memory)


def browse(runs, pause, files, viewers):
    times = {name: [] for name, _, _ in viewers}
    memory = {name: [] for name, _, _ in viewers}
    for run in range(runs + 1):
        for name, key, command in viewers:
            wait_quiet(500)
            t0 = time.monotonic()
            proc = launch(command, files)
            wait_for_picture(1000, t0)
            found = window_box(proc.pid)
            if not found:
                close(proc)
                sys.exit(f"{name}: no window found")
            box, wid = found
            cx, cy = box[0] + box[2] // 2, box[1] + box[3] // 2
            subprocess.run(["xdotool", "mousemove", str(cx), str(cy), "click", "1"], check=True)
            steps = []
            for _ in range(4):
                time.sleep(pause)
                before = sample(box, 4)
                # From before xdotool starts: the key may arrive, and the
                # viewer answer it, before xdotool has exited.
                t = time.monotonic()
                subprocess.run(["xdotool", "key", key], check=True)
                elapsed = float("nan")
                while time.monotonic() - t < 10:
                    now = sample(box, 4)
                    changed = sum(1 for a, b in zip(before, now) if a != b)
                    if changed > 0.5 * len(now):
                        elapsed = time.monotonic() - t
                        break
                steps.append(elapsed * 1000)
            hwm = vm_hwm_mb(proc.pid)
            close(proc)
            if run:
                times[name].extend(steps)
                memory[name].append(hwm)
    report("browse step (ms, key to changed picture)", times, memory)


def report(title, times, memory):
    print(title)
    for name in times:
        t = times[name]
        print(f"  {name:12s} median {statistics.median(t):7.1f}   runs " +
              " ".join(f"{v:.0f}" for v in t))
    print("peak memory (MB, VmHWM)")
    for name in memory:
        m = memory[name]
        print(f"  {name:12s} median {statistics.median(m):7.1f}   runs " +
              " ".join(f"{v:.0f}" for v in m))


def parse_viewers(args):
    viewers = []
    for a in args:
        name, key, command = a.split("=", 2)
        viewers.append((name, key, command))
    return viewers


def main():
    mode = sys.argv[1]
    if mode == "first":
        runs, threshold, file = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
        first_picture(runs, threshold, [file], parse_viewers(sys.argv[5:]))
    elif mode == "browse":
        runs, pause = int(sys.argv[2]), float(sys.argv[3])
        rest = sys.argv[4:]
        sep = rest.index("--")
        browse(runs, pause, rest[:sep], parse_viewers(rest[sep + 1:]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
