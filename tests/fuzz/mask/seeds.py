# Seeds of the mask reader's fuzz target: rectangles and polygons.
import os
import sys

out = sys.argv[1]
seeds = {
    'rect.msk': '1\n0 2\n1.5 1.5\n7 8\n',
    'poly.msk': '2\n1 4\n0 0 9 0 0 9 0 0\n0 2 -1 -1 20 20\n',
    'short.msk': '3\n1 5\n0 0 1e3 0\n',
    'odd.msk': '+2 0 1 4.0 -3 1 2\n',
}
for name, text in seeds.items():
    with open(os.path.join(out, name), 'w') as f:
        f.write(text)
