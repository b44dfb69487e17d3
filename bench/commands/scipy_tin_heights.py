# Heights of check points on the Delaunay triangulation of the vertices by
# scipy: find_simplex, then barycentric weights of the simplex's corners.
# Inputs are little-endian float64 x, y, z triples. Only find_simplex and
# the barycentric heights are timed (the triangulation is built first); the
# best of the repeats is printed in seconds, followed by the Delaunay build
# time. The heights (NaN outside the hull) are written as float64.
import sys
import time

import numpy as np
from scipy.spatial import Delaunay

vertices_path, points_path, out_path, repeats = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
v = np.fromfile(vertices_path, dtype='<f8').reshape(-1, 3)
p = np.fromfile(points_path, dtype='<f8').reshape(-1, 3)
t0 = time.perf_counter()
tri = Delaunay(v[:, :2])
build = time.perf_counter() - t0
xy = p[:, :2]
best = float('inf')
h = None
for _ in range(repeats):
    t0 = time.perf_counter()
    s = tri.find_simplex(xy)
    inside = s >= 0
    si = s[inside]
    T = tri.transform[si]
    b2 = np.einsum('ijk,ik->ij', T[:, :2, :], xy[inside] - T[:, 2, :])
    bary = np.column_stack([b2, 1.0 - b2.sum(axis=1)])
    heights = np.full(len(p), np.nan)
    heights[inside] = (bary * v[tri.simplices[si], 2]).sum(axis=1)
    best = min(best, time.perf_counter() - t0)
    h = heights
h.astype('<f8').tofile(out_path)
print(best, build)
