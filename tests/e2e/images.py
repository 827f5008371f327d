"""Screenshots and what the tests read from them: PNG files written with zlib
only, colour counts and the location of a filled disc of one colour."""

import struct
import zlib


def write_png(path, pixels):
    rgb = pixels.rgb_bytes()
    row = pixels.width * 3
    raw = b"".join(b"\0" + rgb[y * row:(y + 1) * row] for y in range(pixels.height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", pixels.width, pixels.height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def near(rgb, target, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, target))


def count_colour(pixels, target, tolerance=12, box=None):
    """How many pixels lie within tolerance of target, inside box (x0, y0, x1, y1)."""
    x0, y0, x1, y1 = box or (0, 0, pixels.width, pixels.height)
    n = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            if near(pixels.rgb(x, y), target, tolerance):
                n += 1
    return n


def count_saturated(pixels, box):
    """How many pixels in box are strongly coloured (not grey, not dark)."""
    x0, y0, x1, y1 = box
    n = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            rgb = pixels.rgb(x, y)
            if max(rgb) >= 150 and max(rgb) - min(rgb) >= 100:
                n += 1
    return n


def find_disc(pixels, match, min_span, box=None):
    """Centre of the pixels of the given kind that lie on a horizontal run and a
    vertical run each at least min_span long: a filled disc or square of that
    size, but not a thin stroke of the same colour. None when there is none."""
    x0, y0, x1, y1 = box or (0, 0, pixels.width, pixels.height)
    w, h = x1 - x0, y1 - y0
    hit = [[match(pixels.rgb(x0 + i, y0 + j)) for i in range(w)] for j in range(h)]
    horiz = [[0] * w for _ in range(h)]
    for j in range(h):
        run_start = None
        for i in range(w + 1):
            inside = i < w and hit[j][i]
            if inside and run_start is None:
                run_start = i
            elif not inside and run_start is not None:
                for k in range(run_start, i):
                    horiz[j][k] = i - run_start
                run_start = None
    xs, ys = [], []
    for i in range(w):
        run_start = None
        for j in range(h + 1):
            inside = j < h and hit[j][i]
            if inside and run_start is None:
                run_start = j
            elif not inside and run_start is not None:
                if j - run_start >= min_span:
                    for k in range(run_start, j):
                        if horiz[k][i] >= min_span:
                            xs.append(i)
                            ys.append(k)
                run_start = None
    if not xs:
        return None
    return x0 + (min(xs) + max(xs)) // 2, y0 + (min(ys) + max(ys)) // 2


def bright_centre(pixels, box, floor=170):
    """Centre of the light-grey pixels in box: the engine's default button face."""
    x0, y0, x1, y1 = box
    xs, ys = [], []
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = pixels.rgb(x, y)
            if r >= floor and g >= floor and b >= floor and max(r, g, b) - min(r, g, b) < 30:
                xs.append(x)
                ys.append(y)
    if len(xs) < 20:
        return None
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2
