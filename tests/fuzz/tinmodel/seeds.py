# Seeds of the TIN model's fuzz target: the TIN reader's seeds, and a raised
# block on a grid, a spike and a line of points.
import os
import runpy
import sys

here = os.path.dirname(os.path.abspath(__file__))
tin = runpy.run_path(os.path.join(here, '..', 'tin', 'seeds.py'), run_name='__main__')['tin']

block = []
for j in range(5):
    for i in range(5):
        z = lambda a, b: 6.0 if 1 <= a <= 2 and 1 <= b <= 2 else 0.0
        p = lambda a, b: (b * 6 + a, float(a), float(b), z(a, b), 1.0)
        block += [p(i, j), p(i + 1, j), p(i + 1, j + 1), p(i, j), p(i + 1, j + 1), p(i, j + 1)]
tin('block.tin', block)
c, e, n, w, s = (0, 0, 0, 12, 1), (1, 1, 0, 1, 1), (2, 0, 1, 2, 1), (3, -1, 0, 3, 1), (4, 0, -1, 4, 1)
tin('spike.tin', [c, e, n, c, n, w, c, w, s, c, s, e])
tin('line.tin', [(0, 0, 0, 1, 1), (1, 1, 0, 2, 1), (2, 2, 0, 3, 1)])
