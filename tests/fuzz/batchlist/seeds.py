# Seeds of the batch list's fuzz target: pairs on lines, spanning lines, a
# name without partner, Windows line ends.
import os
import sys

out = sys.argv[1]
seeds = {
    'two.txt': 'a.tin b.tin\nc.tin d.tin\n',
    'span.txt': 'in/a.tin\n\n  out/a.tin\tc.tin\r\nd.tin\r\n',
    'odd.txt': 'x.tin y.tin z.tin',
    'long.txt': 'd/' + 'o' * 400 + '.tin e.tin\n',
}
for name, text in seeds.items():
    with open(os.path.join(out, name), 'w') as f:
        f.write(text)
