# Seeds of the check-point comparison's fuzz target: points files with points
# on, inside and off the small TIN of the target, and masks after them.
import os
import struct
import sys

out = sys.argv[1]


def pts(points, bounds=(0.0, 10.0, 10.0, 0.0), count=None):
    n = len(points) if count is None else count
    b = struct.pack('<i6d', n, bounds[0], bounds[1], bounds[2], bounds[3], 1.0, 1.0)
    for x, y, z in points:
        b += struct.pack('<4d', x, y, z, 0.0)
    return b


def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


sample = [(5, 5, 7), (0, 0, 0.5), (5, 2, 3), (8, 6, 2.25), (20, 20, 1), (10, 5, 1), (3, 3, 1.5)]
put('points', b'\0' + pts(sample))
put('points_swapped', b'\0' + pts(sample, (0.0, 0.0, 20.0, 20.0)))
put('points_far', b'\0' + pts([(110, 110, 1)], (100.0, 120.0, 120.0, 100.0)))
put('points_long_count', b'\0' + pts(sample[:2], count=5))
p = pts(sample, (0.0, 20.0, 20.0, 0.0))
for name, mask in [('rects', b'2\n0 2\n1 1\n6 6\n0 2\n4 2\n9 7\n'),
                   ('polygon', b'1\n1 4\n0 0\n10 0\n5 9\n0 0\n'),
                   ('none', b'0\n')]:
    put('mask_' + name, b'\1' + struct.pack('<H', len(p)) + p + mask)
