# Seeds of the GDAL road's fuzz target: small rasters in formats GDAL reads
# (GeoTIFF of several types, PNG, BMP, ERDAS LAN, ASCII grid), written by
# GDAL's Python.
import os
import sys

from osgeo import gdal

out = sys.argv[1]
gdal.UseExceptions()
mem = gdal.GetDriverByName('MEM')


def make(name, driver, cols, rows, bands, dtype, options=None, geo=True):
    src = mem.Create('', cols, rows, bands, dtype)
    if geo:
        src.SetGeoTransform((500.5, 2.0, 0.0, 300.25, 0.0, -2.0))
    for b in range(bands):
        band = src.GetRasterBand(b + 1)
        band.WriteRaster(0, 0, cols, rows, bytes((k * 37 + b * 11) % 256 for k in range(cols * rows * (gdal.GetDataTypeSize(dtype) // 8))))
    gdal.GetDriverByName(driver).CreateCopy(os.path.join(out, name), src, options=options or [])


make('byte.tif', 'GTiff', 7, 5, 1, gdal.GDT_Byte)
make('u16x3.tif', 'GTiff', 4, 3, 3, gdal.GDT_UInt16)
make('f32.tif', 'GTiff', 5, 4, 1, gdal.GDT_Float32, ['COMPRESS=DEFLATE'])
make('f64tiled.tif', 'GTiff', 16, 16, 1, gdal.GDT_Float64, ['TILED=YES', 'BLOCKXSIZE=16', 'BLOCKYSIZE=16'])
make('i32.tif', 'GTiff', 3, 3, 2, gdal.GDT_Int32, ['INTERLEAVE=BAND'])
make('c.png', 'PNG', 6, 4, 3, gdal.GDT_Byte, geo=False)
make('g.bmp', 'BMP', 5, 3, 1, gdal.GDT_Byte, geo=False)
make('l.lan', 'LAN', 4, 4, 2, gdal.GDT_Int16)
make('a.asc', 'AAIGrid', 4, 3, 1, gdal.GDT_Int32)
for leftover in os.listdir(out):
    if leftover.endswith('.aux.xml') or leftover.endswith('.prj'):
        os.remove(os.path.join(out, leftover))
