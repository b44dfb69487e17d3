# Times shapely's Douglas-Peucker (simplify with preserve_topology=False) on a
# polyline stored as little-endian float64 x, y pairs. Only the simplify call
# is timed; the best of the repeats is printed in seconds, followed by the
# number of points kept.
import sys
import time

import numpy as np
from shapely.geometry import LineString

path, tolerance, repeats = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
line = LineString(np.fromfile(path, dtype='<f8').reshape(-1, 2))
best = float('inf')
kept = 0
for _ in range(repeats):
    t0 = time.perf_counter()
    s = line.simplify(tolerance, preserve_topology=False)
    best = min(best, time.perf_counter() - t0)
    kept = len(s.coords)
print(best, kept)
