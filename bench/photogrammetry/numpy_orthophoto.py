# The orthophoto of the benchmark computed with numpy, row block by row
# block: each cell's map point at its corner, its height from the DEM cell
# holding it, the ground point projected through the photo's ground-to-pixel
# matrix, and the photo pixel holding it (position truncated) copied where it
# falls on the raster. Prints "seconds", "peak_mb" and "checksum" (the sum of
# the output), the best time of the repeats.
import sys

import numpy as np

(photo_path, pcols, prows, dem_path, dcols, drows, dxmap, dymap, dxcell, dycell,
 ocols, orows, oxmap, oymap, oxcell, oycell, g, centre, repeats) = (
    sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), int(sys.argv[6]),
    float(sys.argv[7]), float(sys.argv[8]), float(sys.argv[9]), float(sys.argv[10]),
    int(sys.argv[11]), int(sys.argv[12]), float(sys.argv[13]), float(sys.argv[14]), float(sys.argv[15]),
    float(sys.argv[16]), [float(v) for v in sys.argv[17].split(',')], [float(v) for v in sys.argv[18].split(',')],
    int(sys.argv[19]))
photo = np.fromfile(photo_path, dtype=np.uint8).reshape(prows, pcols)
dem = np.fromfile(dem_path, dtype='<f4').reshape(drows, dcols)
G = np.array(g).reshape(3, 3)
Xs, Ys, Zs = centre
out = np.zeros((orows, ocols), dtype=np.uint8)
X = oxmap + np.arange(ocols) * oxcell
dcol = np.trunc((X - dxmap) / dxcell)
dcol_ok = (dcol >= 0) & (dcol < dcols)
dcol = np.where(dcol_ok, dcol, 0).astype(np.intp)
dx = X - Xs
BLOCK = 64


def run():
    for r0 in range(0, orows, BLOCK):
        r1 = min(orows, r0 + BLOCK)
        Y = oymap + np.arange(r0, r1) * oycell
        drow = -np.trunc((dymap - Y) / dycell)
        drow_ok = (drow >= 0) & (drow < drows)
        drow = np.where(drow_ok, drow, 0).astype(np.intp)
        Z = dem[drow[:, None], dcol[None, :]].astype(np.float64)
        Z = np.where(drow_ok[:, None] & dcol_ok[None, :], Z, 0.0)
        dy = (Y - Ys)[:, None]
        dz = Z - Zs
        h2 = G[2, 0] * dx[None, :] + G[2, 1] * dy + G[2, 2] * dz
        col = (G[0, 0] * dx[None, :] + G[0, 1] * dy + G[0, 2] * dz) / h2
        row = (G[1, 0] * dx[None, :] + G[1, 1] * dy + G[1, 2] * dz) / h2
        inside = (col >= 0) & (col < pcols) & (row >= 0) & (row < prows)
        block = out[r0:r1]
        block[inside] = photo[row[inside].astype(np.intp), col[inside].astype(np.intp)]


best = float('inf')
for _ in range(repeats):
    peak_start()
    t0 = time.perf_counter()
    run()
    best = min(best, time.perf_counter() - t0)
report(best, checksum=int(out.sum(dtype=np.uint64)))
