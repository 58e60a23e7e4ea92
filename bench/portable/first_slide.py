#!/usr/bin/env python3
"""Times a show from its start to its first slide on an X display.

    first_slide.py DISPLAY REFERENCE.png X Y -- COMMAND...

Starts COMMAND, reads the pixel (X, Y) of the display's root window every millisecond through
Xlib and prints the milliseconds until it has the colour it has in REFERENCE.png (the first
slide rendered at the screen's size), within a small tolerance; then stops the show (SIGTERM)
and waits for it. Exit 1 when the slide does not come within 30 s.
"""

import ctypes
import os
import signal
import subprocess
import sys
import time
import zlib


def png_pixel(path, x, y):
    """The RGB of one pixel of an 8-bit RGB or RGBA PNG without interlacing."""
    data = open(path, "rb").read()
    pos, chunks, header = 8, [], None
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = body
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    width = int.from_bytes(header[0:4], "big")
    channels = {2: 3, 6: 4}[header[9]]
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for row in range(y + 1):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
    return tuple(previous[x * channels:x * channels + 3])


def main():
    display, reference, x, y = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    command = sys.argv[sys.argv.index("--") + 1:]
    want = png_pixel(reference, x, y)
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.c_void_p
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XGetPixel.restype = ctypes.c_ulong
    xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    xlib.XDestroyImage = None  # a macro; the images are small and the run is short
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        sys.exit(f"first_slide.py: cannot open display {display}")
    root = xlib.XDefaultRootWindow(connection)
    environment = dict(os.environ, DISPLAY=display)
    start = time.monotonic()
    show = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    found = None
    while time.monotonic() - start < 30:
        image = xlib.XGetImage(connection, root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if image:
            pixel = xlib.XGetPixel(image, 0, 0)
            have = ((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255)
            if all(abs(a - b) <= 6 for a, b in zip(have, want)):
                found = time.monotonic() - start
                break
        time.sleep(0.001)
    show.send_signal(signal.SIGTERM)
    show.wait()
    if found is None:
        sys.exit("first_slide.py: the first slide did not come")
    print(f"{found * 1000:.0f}")


if __name__ == "__main__":
    main()
