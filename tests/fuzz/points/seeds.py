# Seeds of the points reader's fuzz target: small points files, the sliver
# extent that once made the index huge among them.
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


pts('grid.pts', (0, 9, 9, 0, 1, 1), [(x, y, x + y, 1) for y in range(10) for x in range(10)])
pts('one.pts', (5, 5, 5, 5, 1, 1), [(5, 5, 5, 1)])
pts('sliver.pts', (1.0, 8.5e7, 1.0 + 1e-8, -8.5e7, 1, 1), [(1.0, 0.0, 7.0, 1.0)])
pts('outside.pts', (0, 1, 1, 0, 1, 1), [(0.5, 0.5, 1, 1), (3, 3, 1, 1)])
pts('empty.pts', (0, 0, 0, 0, 1, 1), [])
pts('short.pts', (0, 1, 1, 0, 1, 1), [(0.5, 0.5, 1, 1)], count=3)
