# Seeds of the batch comparison's fuzz target: lists (first byte even) and
# masks (first byte odd) over the target's points and TIN.
import os
import sys

out = sys.argv[1]


def put(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


put('list', b'\0' + b'/data/check.pts lidar\n/data/a.tin /data/a.msk\n/data/b.tin\n/data/b.msk\n')
put('list_odd', b'\0' + b'  p.pts\tlabel\r\n x.tin\n')
put('list_empty', b'\0')
put('mask_rects', b'\1' + b'2\n0 2\n1 1\n6 6\n0 2\n4.5 2.2\n9.9 7\n')
put('mask_polygon', b'\1' + b'1\n1 5\n0 0\n10 0\n10 10\n0 10\n0 0\n')
put('mask_triangle', b'\1' + b'2\n1 4\n0 0\n10 0\n5 9\n0 0\n1 3\n0 0\n1 1\n0 0\n')
put('mask_outside', b'\1' + b'1\n0 2\n-50 -50\n-20 -20\n')
