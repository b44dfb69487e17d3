# Seeds of the bitmap reader's fuzz target: small sound bitmaps of every
# accepted kind, run-length coded ones among them.
import os
import struct
import sys

out = sys.argv[1]


def info(w, h, bits, colors=0, compression=0, size_image=0):
    return struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, compression, size_image, 0, 0, colors, 0)


def core(w, h, bits):
    return struct.pack('<IHHHH', 12, w, h, 1, bits)


def bmp(name, header, table, rows, gap=b''):
    off = 14 + len(header) + len(table) + len(gap)
    body = header + table + gap + rows
    data = b'BM' + struct.pack('<IHHI', 14 + len(body), 0, 0, off) + body
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


def stride(w, bits):
    return (w * bits + 31) // 32 * 4


for w, h, bits in [(5, 3, 8), (3, 2, 24), (17, 2, 1), (7, 3, 4), (1, 1, 8), (5, 3, 16), (3, 2, 32)]:
    n = (1 << bits) if bits <= 8 else 0
    table = b''.join(struct.pack('<BBBB', i % 256, (i * 3) % 256, (i * 7) % 256, 0) for i in range(n))
    rows = bytes((k * 7 + 3) % 256 for k in range(stride(w, bits) * h))
    bmp('info_%dx%dx%d.bmp' % (w, h, bits), info(w, h, bits), table, rows)
for w, h, bits in [(4, 2, 8), (3, 3, 24)]:
    n = (1 << bits) if bits <= 8 else 0
    table = b''.join(struct.pack('<BBB', i % 256, i % 256, i % 256) for i in range(n))
    rows = bytes((k * 5) % 256 for k in range(stride(w, bits) * h))
    bmp('core_%dx%dx%d.bmp' % (w, h, bits), core(w, h, bits), table, rows)
bmp('topdown.bmp', info(4, -2, 8, 4), b'\0' * 16, b'\1' * 8)
bmp('few_colours.bmp', info(4, 2, 8, 3), b'\0' * 12, b'\2' * 8)
bmp('gap.bmp', info(4, 2, 8, 3), b'\0' * 12, b'\2' * 8, gap=b'\x55' * 6)
# Run-length streams: runs, literals with their pad, end of line, delta, end of bitmap.
rle8 = bytes([3, 9, 0, 3, 4, 5, 6, 0, 1, 7, 0, 0, 0, 2, 1, 1, 2, 7, 0, 0, 7, 2, 0, 1])
bmp('rle8.bmp', info(7, 4, 8, 16, 1, len(rle8)), b'\0' * 64, rle8)
rle4 = bytes([7, 0x3a, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 2, 0, 1, 2, 0x77, 0, 1])
bmp('rle4.bmp', info(7, 3, 4, 0, 2, len(rle4)), b'\0' * 64, rle4)
