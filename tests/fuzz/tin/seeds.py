# Seeds of the TIN reader's fuzz target: small TIN files, the 112-byte
# sliver triangle that once made the grids huge among them.
import os
import struct
import sys

out = sys.argv[1]


def tin(name, corners, count=None):
    n = len(corners) // 3 if count is None else count
    b = struct.pack('<i', n)
    for c in corners:
        b += struct.pack('<i4d', *c)
    with open(os.path.join(out, name), 'wb') as f:
        f.write(b)


grid = []
for j in range(3):
    for i in range(3):
        p = lambda a, b: (b * 4 + a, float(a), float(b), float(a + b), 1.0)
        grid += [p(i, j), p(i + 1, j), p(i + 1, j + 1), p(i, j), p(i + 1, j + 1), p(i, j + 1)]
tin('grid.tin', grid)
tin('sliver.tin', [(0, 1.0, -8.5e7, 3, 1), (1, 1.0 + 1e-8, 0.0, 4, 1), (2, 1.0, 8.5e7, 5, 1)])
tin('point.tin', [(0, 5, 5, 5, 1)] * 3)
tin('empty.tin', [])
tin('short.tin', grid[:6], count=4)
