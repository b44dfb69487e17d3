# Seeds of the TOPAZ export's grid reader: small ASCII grids, whole and broken.
import os
import sys

out = sys.argv[1]
seeds = {
    'full.asc': 'ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n12.5 -9999 3\n4 5 1e-7\n',
    'nodata_missing.asc': 'NROWS 2\nncols 3\ncellsize 30\nxllcenter 5\nyllcenter 6\n1 2 3\n4 5 6.5\n',
    'short.asc': 'ncols 3\nnrows 2\n1 2 3\n4 5\n',
    'word.asc': 'ncols 2\nnrows 1\n1 x\n',
    'crlf.asc': 'ncols 2\r\nnrows 2\r\n+1 -2\r\n.5 nan\r\n',
}
for name, text in seeds.items():
    with open(os.path.join(out, name), 'w') as f:
        f.write(text)
