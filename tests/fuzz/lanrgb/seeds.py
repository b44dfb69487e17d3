# The colour-buffer reader's seeds are the LAN reader's LAN files.
import os
import runpy

runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lan', 'seeds.py'), run_name='__main__')
