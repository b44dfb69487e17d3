# Seeds of the TIN model's fuzz target: small TIN files (a raised block on a
# grid, a spike, the sliver and degenerate ones).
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

block = []
for j in range(5):
    for i in range(5):
        z = lambda a, b: 6.0 if 1 <= a <= 2 and 1 <= b <= 2 else 0.0
        p = lambda a, b: (b * 6 + a, float(a), float(b), z(a, b), 1.0)
        block += [p(i, j), p(i + 1, j), p(i + 1, j + 1), p(i, j), p(i + 1, j + 1), p(i, j + 1)]
tin('block.tin', block)
c, e, n, w, s_ = (0, 0, 0, 12, 1), (1, 1, 0, 1, 1), (2, 0, 1, 2, 1), (3, -1, 0, 3, 1), (4, 0, -1, 4, 1)
tin('spike.tin', [c, e, n, c, n, w, c, w, s_, c, s_, e])
tin('line.tin', [(0, 0, 0, 1, 1), (1, 1, 0, 2, 1), (2, 2, 0, 3, 1)])
