# The value-grid reader's seeds are the points reader's points files.
import os
import runpy

runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'points', 'seeds.py'), run_name='__main__')
