#!/usr/bin/env python3
"""Writes the PNG and JPEG test pictures of tests/data/pictures and their table of expected outcomes.

    tools/gen/make_pictures.py [OUT]      default tests/data/pictures

png/   PNGs written here, byte by byte (every colour type and bit depth, tRNS, 16-bit, Adam7,
       every row filter), whose pixels this program knows without decoding anything;
       PNGs written by ImageMagick from the same pixels (its own chunks, filters and compression).
jpeg/  JPEGs written by libjpeg-turbo's cjpeg (baseline, progressive, grey, subsamplings,
       arithmetic coding, restart markers) and by ImageMagick, and EXIF-orientation variants of one;
       the expected pixels are djpeg's, turned as the orientation says (and checked against
       ImageMagick's -auto-orient).
bad/   crafted damaged, truncated and hostile files.

EXPECTED.tsv: per file `decoded WIDTHxHEIGHT alpha|opaque CHECKSUM` (64-bit FNV-1a over R, G, B, A
of each pixel, rows from the top; A is 255 without an alpha plane) or `refused MESSAGE-PART`.
Needs python3, and cjpeg, djpeg, jpegtran (libjpeg-turbo-progs) and convert (imagemagick).
"""
import os
import struct
import subprocess
import sys
import zlib

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "tests", "data",
                                                           "pictures")
CONVERT = "/usr/bin/convert"
EXPECTED = []


def fnv(rgba_rows):
    h = 0xCBF29CE484222325
    for row in rgba_rows:
        for b in row:
            h ^= b
            h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h


def expect_pixels(name, pixels, alpha):
    """pixels: rows of (r, g, b, a)."""
    rows = [bytes(v for p in row for v in p) for row in pixels]
    EXPECTED.append((name, "decoded %dx%d %s %s" % (len(pixels[0]), len(pixels), "alpha" if alpha else "opaque",
                                                     fnv(rows))))


def expect_refused(name, message):
    EXPECTED.append((name, "refused " + message))


def write(name, data):
    path = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


# ---- PNG writing

def chunk(kind, body, crc=None):
    c = zlib.crc32(kind + body) & 0xFFFFFFFF if crc is None else crc
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", c)


SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filter_rows(rows, bpp, first_filter=0):
    """Each row filtered with the next of the five filters in turn."""
    out, prior = bytearray(), None
    for i, row in enumerate(rows):
        kind = (first_filter + i) % 5
        up = prior if prior is not None else bytes(len(row))
        f = bytearray()
        for j, v in enumerate(row):
            a = row[j - bpp] if j >= bpp else 0
            b = up[j]
            c = up[j - bpp] if j >= bpp else 0
            pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            f.append((v - pred) & 255)
        out.append(kind)
        out += f
        prior = row
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def image_data(samples, width, height, kind, depth, interlace):
    """samples[y][x] is a tuple of the pixel's samples."""
    bpp = max(1, CHANNELS[kind] * depth // 8)
    if not interlace:
        rows = [pack_row([s for p in samples[y] for s in p], depth) for y in range(height)]
        return filter_rows(rows, bpp)
    data = b""
    for n, (x0, y0, dx, dy) in enumerate(ADAM7):
        rows = []
        for y in range(y0, height, dy):
            xs = range(x0, width, dx)
            if len(xs) == 0:
                continue
            rows.append(pack_row([s for x in xs for s in samples[y][x]], depth))
        data += filter_rows(rows, bpp, n)
    return data


def png(width, height, kind, depth, samples, interlace=False, palette=None, trns=None, extra=b"", level=9):
    body = SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, kind, 0, 0, int(interlace)))
    body += extra
    if palette is not None:
        body += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        body += chunk(b"tRNS", trns)
    raw = image_data(samples, width, height, kind, depth, interlace)
    z = zlib.compress(raw, level)
    # Two IDAT chunks, as encoders that write in pieces do.
    half = len(z) // 2
    body += chunk(b"IDAT", z[:half]) + chunk(b"IDAT", z[half:]) + chunk(b"IEND", b"")
    return body


def to8(v, depth):
    if depth == 16:
        return (v * 255 + 32767) // 65535  # v / 257 rounded; never a tie
    return v * 255 // ((1 << depth) - 1)


W, H = 13, 11  # odd, so every Adam7 pass and every bit packing has a part row


def grey_value(x, y, depth):
    return ((x * 7 + y * 5) * ((1 << depth) - 1) // (W * 7 + H * 5)) % (1 << depth)


def make_generated_pngs():
    for depth in (1, 2, 4, 8, 16):
        for interlace in (False, True):
            for with_trns in (False, True):
                maxv = (1 << depth) - 1
                samples = [[(grey_value(x, y, depth),) for x in range(W)] for y in range(H)]
                key = grey_value(3, 2, depth)
                trns = struct.pack(">H", key) if with_trns else None
                name = "png/grey%d%s%s.png" % (depth, "-trns" if with_trns else "", "-adam7" if interlace else "")
                write(name, png(W, H, 0, depth, samples, interlace, trns=trns))
                pix = []
                for y in range(H):
                    row = []
                    for x in range(W):
                        v = samples[y][x][0]
                        g = to8(v, depth)
                        row.append((g, g, g, 0 if with_trns and v == key else 255))
                    pix.append(row)
                expect_pixels(name, pix, with_trns)
                del maxv

    for depth in (8, 16):
        maxv = (1 << depth) - 1
        for interlace in (False, True):
            # grey + alpha
            samples = [[(grey_value(x, y, depth), (x * maxv // (W - 1)) if y % 3 else maxv) for x in range(W)]
                       for y in range(H)]
            name = "png/greyalpha%d%s.png" % (depth, "-adam7" if interlace else "")
            write(name, png(W, H, 4, depth, samples, interlace))
            expect_pixels(name, [[(to8(g, depth),) * 3 + (to8(a, depth),) for g, a in row] for row in samples], True)
            # RGB, with and without tRNS
            for with_trns in (False, True):
                samples = [[((x * maxv) // (W - 1), (y * maxv) // (H - 1), ((x + y) * 37 * maxv // 255) % (maxv + 1))
                            for x in range(W)] for y in range(H)]
                key = samples[4][5]
                trns = struct.pack(">HHH", *key) if with_trns else None
                name = "png/rgb%d%s%s.png" % (depth, "-trns" if with_trns else "", "-adam7" if interlace else "")
                write(name, png(W, H, 2, depth, samples, interlace, trns=trns))
                expect_pixels(name, [[tuple(to8(s, depth) for s in p) + (0 if with_trns and p == key else 255,)
                                      for p in row] for row in samples], with_trns)
            # RGBA
            samples = [[((x * maxv) // (W - 1), (y * maxv) // (H - 1), maxv // 3, ((x * 3 + y * 5) * maxv // 100) % (maxv + 1))
                        for x in range(W)] for y in range(H)]
            name = "png/rgba%d%s.png" % (depth, "-adam7" if interlace else "")
            write(name, png(W, H, 6, depth, samples, interlace))
            expect_pixels(name, [[tuple(to8(s, depth) for s in p) for p in row] for row in samples], True)
            # RGBA whose every pixel is opaque: no alpha plane
            if depth == 8 and not interlace:
                opaque = [[p[:3] + (255,) for p in row] for row in samples]
                name = "png/rgba8-opaque.png"
                write(name, png(W, H, 6, 8, opaque))
                expect_pixels(name, opaque, False)

    for depth in (1, 2, 4, 8):
        for interlace in (False, True):
            count = min(1 << depth, 200)
            palette = [((i * 53) % 256, (i * 97 + 30) % 256, (255 - i * 11) % 256) for i in range(count)]
            samples = [[((x + 2 * y) % count,) for x in range(W)] for y in range(H)]
            for with_trns in (False, True):
                # A short tRNS: entries past it are opaque.
                trns_values = [0, 128, 255, 7][: max(1, min(count - 1, 3))] if with_trns else []
                trns = bytes(trns_values) if with_trns else None
                name = "png/palette%d%s%s.png" % (depth, "-trns" if with_trns else "", "-adam7" if interlace else "")
                write(name, png(W, H, 3, depth, samples, interlace, palette=palette, trns=trns))
                pix = [[palette[i] + ((trns_values[i] if i < len(trns_values) else 255),) for (i,) in row]
                       for row in samples]
                expect_pixels(name, pix, with_trns)

    # Chunks this reader skips (gamma, a colour profile, text, an unknown ancillary chunk) change nothing.
    samples = [[((x * 19) % 256, (y * 23) % 256, 200, 255 if x < 6 else 0) for x in range(W)] for y in range(H)]
    extra = (chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"sRGB", b"\0") + chunk(b"tEXt", b"Comment\0hello") +
             chunk(b"zTXt", b"Big\0\0" + zlib.compress(bytes(50_000_000), 9)) + chunk(b"prVt", b"private"))
    name = "png/ancillary-skipped.png"
    write(name, png(W, H, 6, 8, samples, extra=extra))
    expect_pixels(name, [[p for p in row] for row in samples], True)

    # Hard-edged alpha shapes, for the regions: a disc and a ring.
    for shape in ("disc", "ring"):
        size = 24
        def inside(x, y):
            d = (x - 11.5) ** 2 + (y - 11.5) ** 2
            return d < 100 if shape == "disc" else 36 < d < 110
        samples = [[(40, 90, 200, 255) if inside(x, y) else (0, 0, 0, 0) for x in range(size)] for y in range(size)]
        name = "png/hard-%s.png" % shape
        write(name, png(size, size, 6, 8, samples))
        expect_pixels(name, samples, True)


def pam(path, pixels):
    h, w = len(pixels), len(pixels[0])
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h))
        f.write(bytes(v for row in pixels for p in row for v in p))


def magick_rgba(path):
    out = subprocess.run([CONVERT, path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    return [[tuple(out[(y * w + x) * 4:(y * w + x) * 4 + 4]) for x in range(w)] for y in range(h)]


# Without the time of writing, so the files come out the same on every run.
STABLE = ["-define", "png:exclude-chunks=date,time"]


def make_magick_pngs(tmp):
    pixels = [[((x * 9) % 256, (y * 13) % 256, (x * y) % 256, 255 if (x + y) % 4 else (x * 17) % 256)
               for x in range(21)] for y in range(17)]
    src = os.path.join(tmp, "src.pam")
    pam(src, pixels)
    variants = {
        "magick-rgba.png": ["-define", "png:color-type=6"],
        "magick-rgba-adam7.png": ["-define", "png:color-type=6", "-interlace", "PNG"],
        "magick-rgba16.png": ["-define", "png:color-type=6", "-depth", "16"],
    }
    for name, args in variants.items():
        path = os.path.join(OUT, "png", name)
        subprocess.run([CONVERT, src] + args + STABLE + [path], check=True)
        got = magick_rgba(path)
        for row, want in zip(got, pixels):
            for g, w in zip(row, want):
                assert g[3] == w[3] and (w[3] == 0 or g[:3] == w[:3]), (name, g, w)
        expect_pixels("png/" + name, got, True)
    # A palette picture with binary transparency, as ImageMagick writes it.
    flat = [[(200, 30, 30, 255) if (x // 4 + y // 4) % 2 else (0, 0, 0, 0) for x in range(21)] for y in range(17)]
    pam(src, flat)
    path = os.path.join(OUT, "png", "magick-palette.png")
    subprocess.run([CONVERT, src] + STABLE + ["PNG8:" + path], check=True)
    got = magick_rgba(path)
    for row, want in zip(got, flat):
        for g, w in zip(row, want):
            assert g[3] == w[3] and (w[3] == 0 or g[:3] == w[:3]), ("palette", g, w)
    expect_pixels("png/magick-palette.png", got, True)


# ---- JPEG

JW, JH = 40, 30


def jpeg_source(tmp):
    ppm = os.path.join(tmp, "src.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (JW, JH))
        for y in range(JH):
            for x in range(JW):
                # Not symmetric in any direction, so every orientation is told apart.
                f.write(bytes(((x * 6) % 256, (y * 8) % 256, 255 if x < 8 and y < 5 else (x * y) % 200)))
    return ppm


def read_pnm(data):
    parts, at = [], 0
    while len(parts) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        parts.append(data[start:at])
    at += 1
    kind, w, h = parts[0], int(parts[1]), int(parts[2])
    px = data[at:]
    if kind == b"P5":
        return [[(px[y * w + x],) * 3 + (255,) for x in range(w)] for y in range(h)]
    return [[tuple(px[(y * w + x) * 3:(y * w + x) * 3 + 3]) + (255,) for x in range(w)] for y in range(h)]


def djpeg(path):
    return read_pnm(subprocess.run(["djpeg", "-pnm", path], check=True, capture_output=True).stdout)


def exif_app1(orientation, little):
    e = "<" if little else ">"
    tiff = (b"II*\0" if little else b"MM\0*") + struct.pack(e + "I", 8)
    entries = [(0x010F, 2, 4, b"Cam\0"), (0x0112, 3, 1, struct.pack(e + "H", orientation) + b"\0\0")]
    ifd = struct.pack(e + "H", len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack(e + "HHI", tag, kind, count) + value
    ifd += struct.pack(e + "I", 0)
    body = b"Exif\0\0" + tiff + ifd
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body


def orient(pixels, o):
    h, w = len(pixels), len(pixels[0])
    src = lambda x, y: pixels[y][x]
    if o == 1:
        return pixels
    if o == 2:
        return [[src(w - 1 - x, y) for x in range(w)] for y in range(h)]
    if o == 3:
        return [[src(w - 1 - x, h - 1 - y) for x in range(w)] for y in range(h)]
    if o == 4:
        return [[src(x, h - 1 - y) for x in range(w)] for y in range(h)]
    # Turned: the result is h wide and w high; (X, Y) of the result comes from...
    if o == 5:
        return [[src(Y, X) for X in range(h)] for Y in range(w)]
    if o == 6:
        return [[src(Y, h - 1 - X) for X in range(h)] for Y in range(w)]
    if o == 7:
        return [[src(w - 1 - Y, h - 1 - X) for X in range(h)] for Y in range(w)]
    return [[src(w - 1 - Y, X) for X in range(h)] for Y in range(w)]


def make_jpegs(tmp):
    ppm = jpeg_source(tmp)
    cjpeg = {
        "baseline.jpg": ["-quality", "90"],
        "baseline-444.jpg": ["-quality", "95", "-sample", "1x1"],
        "baseline-422.jpg": ["-quality", "80", "-sample", "2x1"],
        "progressive.jpg": ["-quality", "85", "-progressive"],
        "grey.jpg": ["-quality", "90", "-grayscale"],
        "grey-progressive.jpg": ["-grayscale", "-progressive"],
        "optimized-restart.jpg": ["-optimize", "-restart", "1"],
        "arithmetic.jpg": ["-arithmetic"],
        "rgb.jpg": ["-rgb"],
    }
    for name, args in cjpeg.items():
        path = os.path.join(OUT, "jpeg", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run(["cjpeg"] + args + ["-outfile", path, ppm], check=True)
        expect_pixels("jpeg/" + name, djpeg(path), False)
    magick = {
        "magick-420.jpg": ["-quality", "75", "-sampling-factor", "2x2"],
        "magick-progressive.jpg": ["-quality", "88", "-interlace", "JPEG"],
    }
    for name, args in magick.items():
        path = os.path.join(OUT, "jpeg", name)
        subprocess.run([CONVERT, ppm] + args + [path], check=True)
        expect_pixels("jpeg/" + name, djpeg(path), False)

    # CMYK as Photoshop writes it (inverted, with an Adobe marker): djpeg cannot make RGB of it, so
    # its reference is ImageMagick's rendering, kept beside it (the tests allow 1 of difference).
    path = os.path.join(OUT, "jpeg", "cmyk.jpg")
    subprocess.run([CONVERT, ppm, "-colorspace", "CMYK", "-quality", "95", path], check=True)
    EXPECTED.append(("jpeg/cmyk.jpg", "within 1 of jpeg/cmyk-reference.ppm"))
    reference = subprocess.run([CONVERT, path, "-colorspace", "sRGB", "-depth", "8", "ppm:-"], check=True,
                               capture_output=True).stdout
    write("jpeg/cmyk-reference.ppm", reference)
    EXPECTED.append(("jpeg/cmyk-reference.ppm", "refused not a BMP file"))

    base = open(os.path.join(OUT, "jpeg", "baseline.jpg"), "rb").read()
    plain = djpeg(os.path.join(OUT, "jpeg", "baseline.jpg"))
    for o in range(1, 9):
        for little in (True, False):
            name = "jpeg/exif-orientation-%d-%s.jpg" % (o, "ii" if little else "mm")
            path = write(name, base[:2] + exif_app1(o, little) + base[2:])
            want = orient(plain, o)
            # ImageMagick turns it its own way; both must agree.
            magick = read_pnm(subprocess.run([CONVERT, path, "-auto-orient", "ppm:-"], check=True,
                                             capture_output=True).stdout)
            assert magick == want, name
            expect_pixels(name, want, False)


# ---- bad files

def make_bad_pngs():
    samples = [[(x * 10, y * 10, 50) for x in range(W)] for y in range(H)]
    good = png(W, H, 2, 8, samples)
    ihdr_end = 8 + 25
    def chunks(data):
        at, out = 8, []
        while at < len(data):
            n = struct.unpack(">I", data[at:at + 4])[0]
            out.append((at, data[at + 4:at + 8], n))
            at += 12 + n
        return out
    table = chunks(good)
    idat_at, _, idat_n = [c for c in table if c[1] == b"IDAT"][0]

    def flip(data, at):
        b = bytearray(data)
        b[at] ^= 0x5A
        return bytes(b)

    bad = {
        "bad/png-crc-ihdr.png": (flip(good, ihdr_end - 1), "IHDR: CRC error"),
        "bad/png-crc-idat.png": (flip(good, idat_at + 8 + idat_n + 1), "IDAT: CRC error"),
        "bad/png-crc-text.png": (good[:ihdr_end] + chunk(b"tEXt", b"a\0b", crc=0x12345678) + good[ihdr_end:],
                                 "tEXt: CRC error"),
        "bad/png-cut-in-idat.png": (good[:idat_at + 8 + idat_n // 2], "truncated: the file ends after"),
        "bad/png-no-iend.png": (good[:-12], "truncated: the file ends after"),
        "bad/png-signature-only.png": (SIGNATURE, "truncated: the file ends after 8 bytes"),
    }
    body = good[idat_at + 8:idat_at + 8 + idat_n]
    data_bad = bytearray(body)
    data_bad[4] ^= 0xFF
    bad["bad/png-bad-deflate.png"] = (good[:idat_at] + chunk(b"IDAT", bytes(data_bad)) +
                                     good[idat_at + 12 + idat_n:], "IDAT:")
    short = zlib.compress(bytes(W * 3 + 1))  # one row of the eleven
    bad["bad/png-too-little-data.png"] = (good[:ihdr_end] + chunk(b"IDAT", short) + chunk(b"IEND", b""),
                                          "Not enough image data")
    def header(w, h, depth=8, kind=2):
        return SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, kind, 0, 0, 0))
    tiny = chunk(b"IDAT", zlib.compress(bytes(100))) + chunk(b"IEND", b"")
    bad["bad/png-huge-dimensions.png"] = (header(1_000_000, 1_000_000) + tiny,
                                          "picture of 1000000 x 1000000 pixels exceeds the limit of 64 megapixels")
    bad["bad/png-just-over-limit.png"] = (header(8192, 8193, 1, 0) + tiny,
                                          "picture of 8192 x 8193 pixels exceeds the limit of 64 megapixels")
    bad["bad/png-wide-rows.png"] = (header(5_000_000, 1) + tiny, "rows of 5000000 pixels exceed the limit of 4194304 for a PNG")
    bad["bad/png-bomb-too-small.png"] = (header(8000, 8000, 8, 6) + tiny, "cannot hold the pixels of a picture of 8000 x 8000")
    bad["bad/png-zero-width.png"] = (header(0, 5) + tiny, "IHDR")
    bad["bad/png-bad-depth.png"] = (header(5, 5, 4, 2) + tiny, "IHDR")
    bad["bad/png-unknown-critical.png"] = (good[:ihdr_end] + chunk(b"CRIT", b"x") + good[ihdr_end:], "CRIT")
    for name, (data, message) in bad.items():
        write(name, data)
        expect_refused(name, message)
    # Far more compressed data than the picture needs: the rows are read and the rest is not kept.
    raw = image_data([[p for p in row] for row in samples], W, H, 2, 8, False) + bytes(20_000_000)
    name = "bad/png-extra-data.png"
    write(name, good[:ihdr_end] + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    expect_pixels(name, [[p + (255,) for p in row] for row in samples], False)


def segments(data):
    """(offset, marker, length) of the markers before the first scan's data."""
    at, out = 2, []
    while at < len(data):
        marker = data[at + 1]
        n = struct.unpack(">H", data[at + 2:at + 4])[0]
        out.append((at, marker, n))
        if marker == 0xDA:
            break
        at += 2 + n
    return out


def make_bad_jpegs(tmp):
    base = open(os.path.join(OUT, "jpeg", "baseline.jpg"), "rb").read()
    seg = segments(base)
    sos_at, _, sos_n = [s for s in seg if s[1] == 0xDA][0]
    scan = sos_at + 2 + sos_n
    sof_at = [s for s in seg if s[1] == 0xC0][0][0]
    dht_at = [s for s in seg if s[1] == 0xC4][0][0]
    bad = {}
    bad["bad/jpeg-cut-in-scan.jpg"] = (base[:scan + (len(base) - scan) // 2], "truncated: the file ends after")
    bad["bad/jpeg-cut-in-header.jpg"] = (base[:sof_at + 6], "truncated: the file ends after")
    bad["bad/jpeg-soi-only.jpg"] = (base[:3], "truncated: the file ends after 3 bytes")
    b = bytearray(base)
    b[dht_at + 5:dht_at + 5 + 16] = bytes([255] * 16)  # code counts adding up far past 256
    bad["bad/jpeg-bad-huffman-table.jpg"] = (bytes(b), "Bogus Huffman table definition")
    b = bytearray(base)
    for i in range(scan + 20, scan + 60):
        b[i] = 0xFF if i % 2 else 0x00  # stuffed 0xFF 0x00 pairs: codes no table has
    bad["bad/jpeg-bad-huffman-code.jpg"] = (bytes(b), "Corrupt JPEG data")
    b = bytearray(base)
    b[sof_at + 5:sof_at + 9] = struct.pack(">HH", 60000, 60000)
    bad["bad/jpeg-huge-dimensions.jpg"] = (bytes(b), "picture of 60000 x 60000 pixels exceeds the limit of 64 megapixels")
    b = bytearray(base)
    b[sof_at + 5:sof_at + 7] = struct.pack(">H", 0)
    bad["bad/jpeg-zero-height.jpg"] = (bytes(b), "Empty JPEG image")
    # A valid progression of more scans than the limit: a flat grey 8 x 8 picture whose every
    # coefficient comes on its own, its bits in eleven steps. All its coefficients are 0, so each
    # scan is one Huffman code of one bit (the end of the band, or a DC difference of 0).
    def marker(code, body):
        return b"\xff" + bytes([code]) + struct.pack(">H", len(body) + 2) + body
    one_code = bytes([1] + [0] * 15) + b"\0"
    many = (b"\xff\xd8" + marker(0xDB, b"\0" + bytes([1] * 64)) +
            marker(0xC2, struct.pack(">BHHB", 8, 8, 8, 1) + bytes([1, 0x11, 0])) +
            marker(0xC4, b"\x00" + one_code) + marker(0xC4, b"\x10" + one_code))
    def sos(ss, se, ah, al):
        return marker(0xDA, bytes([1, 1, 0x00, ss, se, (ah << 4) | al])) + b"\x7f"
    many += sos(0, 0, 0, 0)
    for k in range(1, 64):
        many += sos(k, k, 0, 10)
        for al in range(9, -1, -1):
            many += sos(k, k, al + 1, al)
    bad["bad/jpeg-too-many-scans.jpg"] = (many + b"\xff\xd9", "more than 500 scans")
    # The same kind of progression within the limit decodes: the flat grey picture.
    few = many[:many.index(b"\xff\xda")] + sos(0, 0, 0, 0)
    for k in range(1, 64):
        few += sos(k, k, 0, 0)
    write("jpeg/flat-progressive-64-scans.jpg", few + b"\xff\xd9")
    expect_pixels("jpeg/flat-progressive-64-scans.jpg", [[(128, 128, 128, 255)] * 8 for _ in range(8)], False)
    for name, (data, message) in bad.items():
        write(name, data)
        expect_refused(name, message)


def main():
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        make_generated_pngs()
        make_magick_pngs(tmp)
        make_jpegs(tmp)
        make_bad_pngs()
        make_bad_jpegs(tmp)
    with open(os.path.join(OUT, "EXPECTED.tsv"), "w") as f:
        f.write("# file\toutcome (see ../README.md); written by tools/gen/make_pictures.py\n")
        for name, outcome in sorted(EXPECTED):
            f.write("%s\t%s\n" % (name, outcome))


if __name__ == "__main__":
    main()
