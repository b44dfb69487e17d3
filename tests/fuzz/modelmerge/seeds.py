# Seeds of the model merge's fuzz target: previous merged files on the
# target's 1.0 grid, one of another spacing, a single point, a short file.
import os
import struct
import sys

out = sys.argv[1]


def pts(name, header, recs, count=None):
    b = struct.pack('<i', len(recs) if count is None else count) + struct.pack('<6d', *header)
    for r in recs:
        b += struct.pack('<4d', *r)
    with open(os.path.join(out, name), 'wb') as f:
        f.write(b)


pts('grid.pts', (0, 9, 9, 0, 1, 1), [(x, y, x + y, 0.5) for y in range(10) for x in range(10)])
pts('wider.pts', (-5, 20, 20, -5, 1, 1), [(-5, -5, 1, 2), (20, 20, 2, 0.1), (3.5, 3, 9, 9)])
pts('point.pts', (40, 40, 40, 40, 1, 1), [(40, 40, 5, 3)])
pts('spacing.pts', (0, 1, 1, 0, 2, 2), [(0, 0, 1, 1)])
pts('short.pts', (0, 1, 1, 0, 1, 1), [(0, 0, 1, 1)], count=3)
