# Seeds of the dialog-text fuzz target: the first byte picks the dialog, the
# lines after it are the edits' texts.
import os
import sys

out = sys.argv[1]
seeds = [
    (0, ['2.5']),
    (1, ['0', '100', '0', '50', '0.5', '0.8']),
    (2, ['30', '-5', '1']),
    (3, ['l.lan', 'r.lan', 'd.dem', 'out.pts', '2', '9', '9', '1', '0.75', '64']),
    (4, ['150', '350', 'in.lan', 'out.lan', '1.0']),
    (5, ['1e3', '-2.5E-2', '+7']),
    (6 + 8 * 3, []),
    (1, [' 12 ', '1e400', 'x', '', '-0', '.5']),
]
for k, (first, lines) in enumerate(seeds):
    with open(os.path.join(out, 'seed%d' % k), 'wb') as f:
        f.write(bytes([first % 256]) + '\n'.join(lines).encode())
