# Seeds of the plate control point reader's fuzz target: good files, short
# headers, blank lines, bad counts and frames, lines of three and five values.
import os
import sys

out = sys.argv[1]
four = '-54 54 100.5 99.25\n54 54 2800.125 160\n54 -54 2760 2790.5\n-54 -54 60 2740\n'
seeds = {
    'good.txt': '4 9\n' + four,
    'count_only.txt': '4\n' + four,
    'empty_first.txt': '\n' + four,
    'blank_lines.txt': '4 8\n\n' + four.replace('\n', '\n  \n', 1),
    'forty.txt': '40 0\n' + ''.join('%g %g %g %g\n' % (i, (i * 7) % 11, 3 * i + 1, 5 * ((i * 7) % 11) - 2) for i in range(40)),
    'few.txt': '2 9\n1 2 3 4\n5 6 7 8\n',
    'frame.txt': '4 12\n' + four,
    'three.txt': '4 9\n1 2 3\n' + four,
    'five.txt': '4 9\n1 2 3 4 5\n' + four,
    'collinear.txt': '3 1\n0 0 1 1\n1 1 2 2\n2 2 3 3\n',
    'exponents.txt': '3 2\n1e300 -1e300 1e-300 5\n0 1 2 3\n4 5 6 7e2\n',
}
for name, text in seeds.items():
    with open(os.path.join(out, name), 'w') as f:
        f.write(text)
