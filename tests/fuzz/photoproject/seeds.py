# Seeds of the photo project fuzz target: a ground point file, 0x1E, a
# camera file, 0x1E, a project file (its camera file named "cam").
import os
import sys

out = sys.argv[1]
gpt = ('GPT\n2\nc1 3\n100.0 200.0 10.0\n1.0 1.0 1.0\n'
       'c2 4\n300.0 200.0 12.0\n0.5 0.6 0.7\n1\np9 3\n200.0 250.0 11.0\n1.0 1.0 1.0\n')
cam = 'CAM Test\nFOCAL 153.0\nFIDUCIALS 2\n0 0.01 -0.02\n0 -110.0 110.0\n1 110.0 -110.0\n9 0.0 1.1 2.2 3.3 4.4\n'
affine = '0.2\n0.0\n-115.0\n0.0\n-0.2\n115.0\n'
prj = ('PRJ\ninfo\ncam\n152.5 5.0 6.0 7.0 8.0\n1\n2 stripA\nimg1.lan ph1\nimg2.lan ph2\n'
       '2 1 1 ph1\n0 10.0 20.0\n1 1000.0 1100.0\n' + affine + '2 1\np1 100.0 200.0\np2 300.0 400.0\nc1 500.0 600.0\n'
       '2 1 2 ph2\n0 11.0 21.0\n1 1001.0 1101.0\n' + affine + '2 2\np1 110.0 210.0\np2 330.0 380.0\n'
       'c1 520.0 610.0\nc2 900.0 650.0\n'
       '0 1 1 ph1\n9 9\n1.0 2.0 3.0 1000.0 2000.0 1500.0\n'
       '0 1 2 ph2\n\n1.5 2.5 0.0 1460.0 2000.0 1500.0\n')
# Two strips of two photos, a pass point in all four.
prj2 = 'PRJ\ninfo\ncam\n153 0 0 0 0\n2\n2 s1\n2 s2\na.lan a\nb.lan b\nc d\ne.lan e\n'
for s, i in ((1, 1), (1, 2), (2, 1), (2, 2)):
    prj2 += '0 %d %d x\n%s1 1\nq1 %d.5 %d.25\nc1 400 500\n' % (s, i, affine, 300 + 40 * i, 500 - 30 * s)
for s, i in ((1, 1), (1, 2), (2, 1), (2, 2)):
    prj2 += '0 %d %d x\n0 0 0 0 0 0\n0.1 -0.2 %d %d %d 900\n' % (s, i, 0 if s == 1 else 180, 400 * i, 300 * s)
seeds = {
    'small': gpt + '\x1e' + cam + '\x1e' + prj,
    'blocks': gpt + '\x1e' + cam + '\x1e' + prj2,
    'crlf': (gpt + '\x1e' + cam + '\x1e' + prj).replace('\n', '\r\n'),
    'short': gpt + '\x1e' + cam + '\x1e' + prj[:200],
    'nocam': gpt + '\x1e\x1e' + prj,
}
for name, text in seeds.items():
    with open(os.path.join(out, name), 'w', newline='') as f:
        f.write(text)
