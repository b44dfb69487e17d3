// The merge of points files on a common grid written with numpy, as a
// second method beside Match Muiti-Models: every record that lies within a
// millionth of a spacing of a grid node competes for it, the best score
// wins and of equal scores the record read first; one record per occupied
// node at the node's position, column by column, under a header with the
// count and the occupied nodes' range.
//
//   python3 script OUT DX X0 Y0 X1 Y1 PREVIOUS SOURCE...
// The grid: the box (x0, y0, x1, y1) as given, widened by the extent in
// PREVIOUS's header unless that is a single point ("-": no previous file);
// PREVIOUS's records are read first, then the sources in order. OUT is
// written only when some node is occupied. A benchmark that defines
// report(seconds) gets the time from reading to writing.
#pragma once

namespace qvtest {

inline constexpr const char kNumpyMergeScript[] = R"PY(
import math, sys, time
import numpy as np
t0 = time.perf_counter()

REC = np.dtype([('x', '<f8'), ('y', '<f8'), ('z', '<f8'), ('w', '<f8')])

def read(path):
    b = open(path, 'rb').read()
    n = int(np.frombuffer(b[:4], '<i4')[0])
    return np.frombuffer(b[4:52], '<f8'), np.frombuffer(b[52:52 + 32 * n], REC)

out, dx = sys.argv[1], float(sys.argv[2])
x0, y0, x1, y1 = (float(v) for v in sys.argv[3:7])
previous, sources = sys.argv[7], sys.argv[8:]
parts = []
if previous != '-':
    head, recs = read(previous)
    xmin, ymax, xmax, ymin = head[:4]
    if not (xmax - xmin == 0 and ymax - ymin == 0) and all(map(math.isfinite, head[:4])) and xmin <= xmax and ymin <= ymax:
        x0, y0, x1, y1 = min(x0, xmin), min(y0, ymin), max(x1, xmax), max(y1, ymax)
    parts.append(recs)
for s in sources:
    parts.append(read(s)[1])
nr = int(math.floor((y1 - y0) / dx + 1e-6)) + 1
nc = int(math.floor((x1 - x0) / dx + 1e-6)) + 1
r = np.concatenate(parts)
u, v = (r['x'] - x0) / dx, (r['y'] - y0) / dx
cu, cv = np.floor(u + 0.5), np.floor(v + 0.5)
ok = ((u > -0.5) & (u < nc - 0.5) & (v > -0.5) & (v < nr - 0.5)
      & (np.abs(u - cu) <= 1e-6) & (np.abs(v - cv) <= 1e-6) & (r['w'] > -1.0))
order = np.arange(len(r))[ok]
col, row, z, w = cu[ok].astype(np.int64), cv[ok].astype(np.int64), r['z'][ok], r['w'][ok]
node = col * nr + row                      # column by column
pick = np.lexsort((order, -w, node))       # per node: best score, then first read
first = np.unique(node[pick], return_index=True)[1]
keep = pick[first]
keep = keep[z[keep] != -4096.0]            # a height of -4096 marks an empty node
if len(keep) == 0:
    sys.exit(0)
xs = np.cumsum(np.concatenate(([x0 - dx], np.full(nc, dx))))[1:]
ys = np.cumsum(np.concatenate(([y0 - dx], np.full(nr, dx))))[1:]
c, rr = col[keep], row[keep]
recs = np.empty(len(keep), REC)
recs['x'], recs['y'], recs['z'], recs['w'] = xs[c], ys[rr], z[keep], w[keep]
head = np.array([x0 + c.min() * dx, y0 + rr.max() * dx, x0 + c.max() * dx, y0 + rr.min() * dx, dx, dx], '<f8')
with open(out, 'wb') as f:
    f.write(np.int32(len(keep)).astype('<i4').tobytes() + head.tobytes() + recs.tobytes())
if 'report' in globals():   # timed by a benchmark
    report(time.perf_counter() - t0)
)PY";

} // namespace qvtest
