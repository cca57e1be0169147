#!/usr/bin/env python3
"""Images onto maps, side by side: geonav's remap against pyresample's
kd_tree.resample_nearest (and gdalwarp with geolocation arrays, when asked)
on the same image and output grid, in one run.

Setting: instrument 1 at every 4th line and pixel (lines 1-15777, pixels
1-30677: 3945 x 7670 = 30.3 M source samples) of the driver's model, onto a
0.05-degree latitude/longitude grid of 3000 x 3000 cells over the disk
(longitudes -175 to -25, latitudes -75 to 75). The image holds the index of
each sample (int32), so the sample each method chose can be compared cell by
cell.

  navigate     Navigator.grid_lp_to_ll of the source samples, which
               pyresample needs as its swath (geonav does not)
  pyresample   kd_tree.resample_nearest(swath, image, area,
               radius_of_influence=R, nprocs=N), the tree built inside
  geonav       Navigator.remap(image, area, threads=T): for each cell the
               line/pixel where the instrument sees it, then the sample
  timeline     TimelineNavigator.remap(image, area, threads=T) on a scan
               timeline of 2000 swaths over 26 minutes around the model's
               time: each cell with the model of the swath that saw it
               (--timeline)
  gdalwarp     gdalwarp -geoloc from a GeoTIFF whose GEOLOCATION metadata
               names the navigated arrays, at every --geoloc-step-th sample
               (--gdalwarp; with step 1 it is slow)

Each form runs REPEAT times and the best is kept. The agreement is the share
of cells (both not filled) where the two chose the same sample, over the
whole disk and within 20 degrees of the subsatellite point; for the cells
where they differ, the median distance of geonav's line/pixel from the
nearest sample boundary, in samples. --picture writes a PNG of where they
differ.

  PYTHONPATH=build/python /usr/bin/python3 bench/bench_remap.py [--repeat 3] \\
      [--nprocs 1,15] [--threads 1,0] [--picture diff.png] [--gdalwarp] [--timeline]
"""
import argparse
import os
import subprocess
import tempfile
import time

import numpy as np

import geonav

STEP = 4
EXTENT = (-175.0, -75.0, -25.0, 75.0)
SHAPE = (3000, 3000)
FILL = -1


def best(fn, repeat):
    times, result = [], None
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
    return min(times), result


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--nprocs", default="1", help="pyresample process counts, comma-separated")
    ap.add_argument("--threads", default="1,0", help="geonav thread counts (0: one per core)")
    ap.add_argument("--radius", type=float, default=30000.0, help="radius of influence, m")
    ap.add_argument("--picture", help="PNG of the cells where the two differ")
    ap.add_argument("--gdalwarp", action="store_true", help="also time gdalwarp -geoloc")
    ap.add_argument("--timeline", action="store_true",
                    help="also time the remap on a 2000-swath scan timeline")
    ap.add_argument("--geoloc-step", type=int, default=4,
                    help="gdalwarp's geolocation arrays at every K-th sample (1: all; slow)")
    args = ap.parse_args()

    from pyresample import geometry, kd_tree

    nav = geonav.Navigator.sample()
    lines = np.arange(1.0, 15780.0, STEP)
    pixels = np.arange(1.0, 30681.0, STEP)
    image = np.arange(lines.size * pixels.size, dtype=np.int32).reshape(lines.size, pixels.size)
    area = geometry.AreaDefinition("map", "map", "map", "EPSG:4326", SHAPE[1], SHAPE[0], EXTENT)
    print(f"source {lines.size} x {pixels.size} = {image.size / 1e6:.1f} M samples; "
          f"grid {SHAPE[0]} x {SHAPE[1]}; best of {args.repeat}; "
          f"load {os.getloadavg()[0]:.1f}, {os.cpu_count()} cores")

    t_nav1, _ = best(lambda: nav.grid_lp_to_ll(lines, pixels, threads=1), args.repeat)
    t_nav, (lat, lon) = best(lambda: nav.grid_lp_to_ll(lines, pixels), args.repeat)
    print(f"navigate source, one thread    {t_nav1:8.3f} s")
    print(f"navigate source, all threads   {t_nav:8.3f} s")
    swath = geometry.SwathDefinition(lons=lon, lats=lat)

    py = {}
    for n in (int(v) for v in args.nprocs.split(",")):
        t, out = best(lambda: kd_tree.resample_nearest(
            swath, image, area, radius_of_influence=args.radius, fill_value=FILL, nprocs=n),
            args.repeat)
        py[n] = (t, out)
        print(f"pyresample nprocs={n:<3}          {t:8.3f} s")
    t_py, ref = min(py.values(), key=lambda v: v[0])

    gn = {}
    for th in (int(v) for v in args.threads.split(",")):
        t, out = best(lambda: nav.remap(image, area, lines=(1.0, STEP), pixels=(1.0, STEP),
                                        fill=FILL, threads=th).values, args.repeat)
        gn[th] = (t, out)
        print(f"geonav remap threads={th:<3}      {t:8.3f} s   "
              f"{(t_py + t_nav1) / t:6.1f}x pyresample's best + one-thread navigation, "
              f"{(t_py + t_nav) / t:6.1f}x + all-thread navigation, {t_py / t:6.1f}x alone")
    ours = next(iter(gn.values()))[1]
    for t, out in gn.values():
        assert np.array_equal(out, ours), "the result depends on the thread count"

    if args.timeline:
        t0 = time.perf_counter()
        scan = geonav.TimelineNavigator.constant_rate(
            geonav.sample_record(), geonav.SAMPLE_TIME - 13.0, 8, 26.0 / 2000, geonav.SAMPLE_EPOCH,
            swaths=2000)
        print(f"timeline of 2000 swaths built    {time.perf_counter() - t0:8.3f} s")
        for th in gn:
            t, out = best(lambda: scan.remap(image, area, lines=(1.0, STEP), pixels=(1.0, STEP),
                                             fill=FILL, threads=th).values, args.repeat)
            seen = (out != FILL) & (gn[th][1] != FILL)
            print(f"timeline remap threads={th:<3}    {t:8.3f} s   {t / gn[th][0]:5.2f}x the "
                  f"single-time remap; another sample than single time in "
                  f"{np.sum(seen & (out != gn[th][1])) / seen.sum():.1%} of the cells")

    # agreement
    both = (ours != FILL) & (ref != FILL)
    same = both & (ours == ref)
    glat = np.linspace(EXTENT[3], EXTENT[1], SHAPE[0] * 2 + 1)[1::2]
    glon = np.linspace(EXTENT[0], EXTENT[2], SHAPE[1] * 2 + 1)[1::2]
    LAT, LON = np.meshgrid(glat, glon, indexing="ij")
    centre = (np.abs(LAT - nav.sublat) < 20) & (np.abs(LON - nav.sublon) < 20)
    print(f"cells filled by geonav only {np.sum((ours == FILL) & (ref != FILL))}, "
          f"by pyresample only {np.sum((ours != FILL) & (ref == FILL))}, both seen {both.sum()}")
    print(f"same sample: {same.sum() / both.sum():.1%} of the disk, "
          f"{(same & centre).sum() / (both & centre).sum():.1%} within 20 degrees of the "
          f"subsatellite point")
    differ = both & ~same
    line, pixel = nav.ll_to_lp(LAT[differ], LON[differ])
    u = (line - 1.0) / STEP
    v = (pixel - 1.0) / STEP
    edge = np.minimum(0.5 - np.abs(u - np.floor(u + 0.5)), 0.5 - np.abs(v - np.floor(v + 0.5)))
    print(f"where they differ, geonav's line/pixel lies a median {np.median(edge):.3f} samples "
          f"from the nearest sample boundary (0.5 at a sample's centre)")

    if args.picture:
        from osgeo import gdal

        # grey: the same sample; red: another; black: not seen by both
        k = 10
        d = differ[: SHAPE[0] // k * k, : SHAPE[1] // k * k].reshape(
            SHAPE[0] // k, k, SHAPE[1] // k, k).mean(axis=(1, 3))
        d = np.round(d * 10) / 10  # in tenths: a small file
        b = both[: SHAPE[0] // k * k, : SHAPE[1] // k * k].reshape(
            SHAPE[0] // k, k, SHAPE[1] // k, k).mean(axis=(1, 3)) > 0.5
        rgb = np.zeros((3,) + d.shape, np.uint8)
        rgb[:, b] = 160
        rgb[0, b] = (160 + 95 * d[b]).astype(np.uint8)
        rgb[1, b] = (160 * (1 - d[b])).astype(np.uint8)
        rgb[2, b] = rgb[1, b]
        mem = gdal.GetDriverByName("MEM").Create("", d.shape[1], d.shape[0], 3, gdal.GDT_Byte)
        for i in range(3):
            mem.GetRasterBand(i + 1).WriteArray(rgb[i])
        gdal.GetDriverByName("PNG").CreateCopy(args.picture, mem)
        print(f"picture: {args.picture} (red: the share of {k}x{k} cells that differ)")

    if args.gdalwarp:
        from osgeo import gdal, osr

        k = args.geoloc_step
        glat, glon = (lat, lon) if k == 1 else nav.grid_lp_to_ll(lines[::k], pixels[::k])
        wgs84 = osr.SpatialReference()
        wgs84.ImportFromEPSG(4326)
        with tempfile.TemporaryDirectory() as tmp:
            for name, a in (("lat", glat), ("lon", glon)):
                ds = gdal.GetDriverByName("GTiff").Create(f"{tmp}/{name}.tif", a.shape[1],
                                                          a.shape[0], 1, gdal.GDT_Float64)
                ds.GetRasterBand(1).WriteArray(np.where(np.isnan(a), -999.0, a))
                ds.GetRasterBand(1).SetNoDataValue(-999.0)
                ds = None
            src = gdal.GetDriverByName("GTiff").Create(f"{tmp}/img.tif", image.shape[1],
                                                       image.shape[0], 1, gdal.GDT_Int32)
            src.GetRasterBand(1).WriteArray(image)
            src.SetMetadata({"X_DATASET": f"{tmp}/lon.tif", "X_BAND": "1",
                             "Y_DATASET": f"{tmp}/lat.tif", "Y_BAND": "1",
                             "PIXEL_OFFSET": "0", "LINE_OFFSET": "0", "PIXEL_STEP": str(k),
                             "LINE_STEP": str(k), "SRS": wgs84.ExportToWkt()}, "GEOLOCATION")
            src = None
            cmd = ["gdalwarp", "-q", "-overwrite", "-geoloc", "-t_srs", "EPSG:4326", "-te",
                   *map(str, EXTENT), "-ts", str(SHAPE[1]), str(SHAPE[0]), "-r", "near",
                   "-dstnodata", str(FILL), "-wo", "NUM_THREADS=ALL_CPUS", "-multi",
                   f"{tmp}/img.tif", f"{tmp}/out.tif"]
            t0 = time.perf_counter()
            # gdalwarp fills the holes of the geolocation arrays through
            # work files in the current directory
            run = subprocess.run(cmd, capture_output=True, text=True, timeout=1800, cwd=tmp)
            t = time.perf_counter() - t0
            if run.returncode != 0:
                print(f"gdalwarp failed after {t:.1f} s: {run.stderr.strip()[:300]}")
            else:
                w = gdal.Open(f"{tmp}/out.tif").ReadAsArray()
                bw = (w != FILL) & (ours != FILL)
                print(f"gdalwarp -geoloc, arrays at every {k}th sample, all threads {t:8.3f} s "
                      f"(one run; plus the navigation); same sample as geonav in "
                      f"{(bw & (w == ours)).sum() / bw.sum():.1%} of the cells both fill; "
                      f"filled by gdalwarp only {np.sum((w == FILL) & (ours != FILL))}, by "
                      f"geonav only {np.sum((w != FILL) & (ours == FILL))}")


if __name__ == "__main__":
    main()
