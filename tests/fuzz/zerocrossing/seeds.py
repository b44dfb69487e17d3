# Seeds of the zero-crossing raster reader: small rasters of one byte per
# pixel (one and two bands), a short one, a 16-bit one, a bare header.
import os
import struct
import sys

out = sys.argv[1]


def raster(name, pack, bands, cols, rows, extra=0):
    h = bytearray(128)
    h[0:6] = b'HEAD74'
    struct.pack_into('<HH', h, 6, pack, bands)
    struct.pack_into('<iiii', h, 16, cols, rows, 0, 0)
    n = max(cols * rows * bands * (2 if pack == 2 else 1) + extra, 0)
    data = bytes(255 if (k * 7) % 5 == 0 else 0 for k in range(n))
    with open(os.path.join(out, name), 'wb') as f:
        f.write(bytes(h) + data)


raster('one.lan', 0, 1, 9, 4)
raster('pack1.lan', 1, 1, 5, 6, extra=3)
raster('two_bands.lan', 0, 2, 7, 3)
raster('short.lan', 0, 1, 8, 5, extra=-1)
raster('u16.lan', 2, 1, 4, 4)
raster('empty.lan', 0, 1, 0, 0)
