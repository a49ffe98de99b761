"""Minimal BMP writing shared by the asset generators (BITMAPINFOHEADER, bottom-up, uncompressed)."""
import struct


def _file(header_bits, palette, rows_bottom_up, width, height, ppm):
    pixels = b"".join(rows_bottom_up)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, header_bits, 0, len(pixels),
                       ppm, ppm, len(palette) // 4, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + palette + pixels


def write_24(path, width, height, pixel, ppm=3937):
    """pixel(x, y) -> (r, g, b), (0, 0) at the top left."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    with open(path, "wb") as f:
        f.write(_file(24, b"", rows, width, height, ppm))


def write_4(path, width, height, palette_rgb, index, ppm=3937):
    """palette_rgb: 16 (r, g, b); index(x, y) -> 0..15."""
    assert len(palette_rgb) == 16
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in palette_rgb)
    stride = ((width + 1) // 2 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(0, width, 2):
            hi = index(x, y)
            lo = index(x + 1, y) if x + 1 < width else 0
            row.append((hi << 4) | lo)
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    with open(path, "wb") as f:
        f.write(_file(4, palette, rows, width, height, ppm))
