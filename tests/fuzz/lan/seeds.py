# Seeds of the LAN reader's fuzz target: small LAN files of every pack code,
# one and several bands, with the usual and other magics.
import os
import struct
import sys

out = sys.argv[1]
BPP = {0: 1, 1: 1, 2: 2, 3: 2, 4: 4, 5: 4, 6: 4, 7: 8}


def lan(name, magic, pack, bands, cols, rows, extra=0):
    h = bytearray(128)
    h[0:6] = magic
    struct.pack_into('<HH', h, 6, pack, bands)
    struct.pack_into('<iiii', h, 16, cols, rows, 3, 4)
    struct.pack_into('<H', h, 88, 1)
    struct.pack_into('<ffff', h, 112, 500.5, 200.25, 2.0, -2.0)
    n = cols * rows * bands * BPP.get(pack, 1) + extra
    data = bytes((k * 37 + 11) % 256 for k in range(n))
    with open(os.path.join(out, name), 'wb') as f:
        f.write(bytes(h) + data)


for pack in range(8):
    lan('p%d.lan' % pack, b'HEAD74', pack, 1 + pack % 3, 3 + pack, 2 + pack % 2)
lan('header.lan', b'HEADER', 0, 2, 4, 3)
lan('other.lan', b'XQ\0\0zz', 2, 1, 5, 2, extra=3)
lan('pack9.lan', b'HEAD74', 9, 1, 2, 2)
