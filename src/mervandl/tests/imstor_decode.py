#!/usr/bin/python3
"""Decodes an image file with decoders that share no code with the library's
writers and prints: width height channels bits, then every sample (row-major,
top line first) on the second line."""
import struct
import subprocess
import sys
import tempfile
import zlib


def emit(width, height, channels, bits, samples):
    print(width, height, channels, bits)
    print(" ".join(str(s) for s in samples))


def decode_with_pil(path):
    from PIL import Image

    im = Image.open(path)
    im.load()
    channels = {"L": 1, "P": 1, "RGB": 3, "RGBA": 4, "RGBX": 4, "I;16": 1, "I;16B": 1, "I": 1}[im.mode]
    if im.mode == "P":
        im = im.convert("L")
    samples = []
    for px in im.getdata():
        samples.extend(px if isinstance(px, tuple) else (px,))
    bits = 16 if im.mode in ("I;16", "I;16B", "I") else 8
    emit(im.width, im.height, channels, bits, samples)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, bits, color, _, _, interlace = ihdr
    assert interlace == 0
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[color]
    bpp = channels * bits // 8
    stride = width * bpp
    raw = zlib.decompress(idat)
    prev = bytearray(stride)
    samples = []
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + [0, a, b, (a + b) // 2, paeth(a, b, c)][f]) & 0xFF
        if bits == 16:
            samples.extend(struct.unpack(">%dH" % (stride // 2), bytes(line)))
        else:
            samples.extend(line)
        prev = line
    emit(width, height, channels, bits, samples)


def decode_tiff(path):
    # libtiff's own tool undoes the compression; the layout is read here.
    with tempfile.NamedTemporaryFile(suffix=".tif") as plain:
        subprocess.run(["tiffcp", "-c", "none", path, plain.name], check=True)
        data = open(plain.name, "rb").read()
    e = {b"MM": ">", b"II": "<"}[data[:2]]
    (ifd,) = struct.unpack(e + "I", data[4:8])
    (count,) = struct.unpack(e + "H", data[ifd:ifd + 2])
    tags = {}
    for i in range(count):
        tag, typ, n, value = struct.unpack(e + "HHI4s", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        size = {3: 2, 4: 4}.get(typ, 1)
        fmt = {3: "H", 4: "I"}.get(typ, "B")
        raw = value if n * size <= 4 else data[struct.unpack(e + "I", value)[0]:][:n * size]
        tags[tag] = list(struct.unpack(e + fmt * n, raw[:n * size]))
    width, height = tags[256][0], tags[257][0]
    bits = tags[258][0]
    channels = tags.get(277, [1])[0]
    pixels = b"".join(data[o:o + c] for o, c in zip(tags[273], tags[279]))
    if bits == 16:
        samples = struct.unpack(e + "%dH" % (len(pixels) // 2), pixels)
    else:
        samples = list(pixels)
    emit(width, height, channels, bits, samples)


kind, path = sys.argv[1], sys.argv[2]
{"pil": decode_with_pil, "png": decode_png, "tiff": decode_tiff}[kind](path)
