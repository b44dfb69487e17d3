# Times GDAL beside the polygon set on the same label raster (little-endian
# int32, rows x cols): gdal.Polygonize into a memory layer, and
# gdal.RasterizeLayer of those polygons back into a raster by their value.
# Prints "seconds polygons" for the mode asked, the best of the repeats.
import sys
import time

import numpy as np
from osgeo import gdal, ogr

gdal.UseExceptions()
gdal.PushErrorHandler('CPLQuietErrorHandler')
path, rows, cols, mode, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
labels = np.fromfile(path, dtype='<i4').reshape(rows, cols)
ds = gdal.GetDriverByName('MEM').Create('', cols, rows, 1, gdal.GDT_Int32)
ds.GetRasterBand(1).WriteArray(labels)
del labels


def polygonize():
    ods = ogr.GetDriverByName('Memory').CreateDataSource('m')
    lyr = ods.CreateLayer('p')
    lyr.CreateField(ogr.FieldDefn('v', ogr.OFTInteger))
    gdal.Polygonize(ds.GetRasterBand(1), None, lyr, 0, [])
    return ods, lyr


best = float('inf')
count = 0
if mode == 'polygonize':
    for _ in range(repeats):
        t0 = time.perf_counter()
        ods, lyr = polygonize()
        best = min(best, time.perf_counter() - t0)
        count = lyr.GetFeatureCount()
        del lyr, ods
else:
    ods, lyr = polygonize()
    count = lyr.GetFeatureCount()
    out = gdal.GetDriverByName('MEM').Create('', cols, rows, 1, gdal.GDT_Int32)
    for _ in range(repeats):
        t0 = time.perf_counter()
        gdal.RasterizeLayer(out, [1], lyr, options=['ATTRIBUTE=v'])
        best = min(best, time.perf_counter() - t0)
print(best, count)
