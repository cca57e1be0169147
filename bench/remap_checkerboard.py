#!/usr/bin/env python3
"""A synthetic image to remap: a checkerboard of 500 lines by 1000 pixels of
instrument 1 at every 4th line and pixel, uint8 (fill value 0), written as
a NetCDF variable `checkerboard` over (line, pixel) with the line and pixel
numbers as coordinate variables, as `geonav remap` reads them.

  /usr/bin/python3 bench/remap_checkerboard.py checkerboard.nc
"""
import sys

import netCDF4
import numpy as np

lines = np.arange(1, 15780, 4, dtype=np.float32)
pixels = np.arange(1, 30681, 4, dtype=np.float32)
with netCDF4.Dataset(sys.argv[1], "w") as d:
    d.createDimension("line", lines.size)
    d.createDimension("pixel", pixels.size)
    d.createVariable("line", "f4", ("line",))[:] = lines
    d.createVariable("pixel", "f4", ("pixel",))[:] = pixels
    v = d.createVariable("checkerboard", "u1", ("line", "pixel"), fill_value=0, zlib=True)
    v.long_name = "checkerboard of 500 lines by 1000 pixels"
    L = (lines // 500).astype(np.int64)[:, None]
    P = (pixels // 1000).astype(np.int64)[None, :]
    v[:] = np.where((L + P) % 2 == 0, 90, 210).astype(np.uint8)
