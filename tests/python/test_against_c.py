"""The package against the C interface of libgeonav.so, which navigates with
the process-wide blocks set by SETCONS and LMODEL: the same bits for every
conversion, on and off the earth and across the limb, for both instruments
and both orientations. The package's degree conversion is checked against
numpy's extended arithmetic."""
import numpy as np
import pytest

from conftest import SETTINGS, bits, degrees_of, radians_of, reduced_longitude


def limb(located, lo, hi):
    """A value within a hundredth of where located(value) changes, between lo
    and hi, by bisection."""
    start = located(lo)
    while abs(hi - lo) > 0.01:
        mid = np.float32((lo + hi) / 2)
        lo, hi = (mid, hi) if located(mid) == start else (lo, mid)
    return lo


def scan_grid(clib, instr, flip):
    """Lines and pixels over the whole scan range, plus runs of 300 a hundredth
    of a line or pixel apart across the limb of the centre pixel and line."""
    line_lo, pixel_lo = clib.evsc2lpf(instr, 0.2, -0.2)
    line_hi, pixel_hi = clib.evsc2lpf(instr, -0.2, 0.2)
    line_mid, pixel_mid = clib.evsc2lpf(instr, 0.0, 0.0)
    lines = np.linspace(line_lo, line_hi, 41, dtype=np.float32)
    pixels = np.linspace(pixel_lo, pixel_hi, 41, dtype=np.float32)

    def at(line, pixel):
        return clib.bulk_grid(instr, flip, [line], [pixel])[2][0, 0] == 0

    p0 = limb(lambda p: at(line_mid, p), pixel_lo, pixel_mid)
    l0 = limb(lambda l: at(l, pixel_mid), line_lo, line_mid)
    fine = np.arange(-150, 150, dtype=np.float32) * np.float32(0.01)
    return (np.concatenate([lines, l0 + fine, [line_mid]]).astype(np.float32),
            np.concatenate([pixels, p0 + fine, [pixel_mid]]).astype(np.float32))


@pytest.mark.parametrize("instr,flip", SETTINGS)
def test_grid_and_points_match_c_bulk(nav, clib, instr, flip):
    lines, pixels = scan_grid(clib, instr, flip)
    ref_lat, ref_lon, ref_st = clib.bulk_grid(instr, flip, lines, pixels)
    # the grid crosses the limb both ways
    assert 0 < ref_st.sum() < ref_st.size
    assert ((ref_st[:, :-1] != ref_st[:, 1:]).sum() > 0 and
            (ref_st[:-1, :] != ref_st[1:, :]).sum() > 0)

    lat, lon, st = nav.grid_lp_to_ll(lines, pixels, instrument=instr, flip=flip, raw=True,
                                     return_status=True)
    assert lat.dtype == np.float32 and st.dtype == np.int32
    np.testing.assert_array_equal(bits(lat), bits(ref_lat))
    np.testing.assert_array_equal(bits(lon), bits(ref_lon))
    np.testing.assert_array_equal(st, ref_st)
    assert (lat[st == 1] == 999999.0).all()

    # the bulk calls' default path against the exact one, and the rows and
    # columns of the limb runs against the per-point chain
    exact = nav.grid_lp_to_ll(lines, pixels, instrument=instr, flip=flip, raw=True, exact=True)
    np.testing.assert_array_equal(bits(exact[0]), bits(lat))
    np.testing.assert_array_equal(bits(exact[1]), bits(lon))
    for l, p in [(l, len(pixels) - 1) for l in range(len(lines))] + \
                [(len(lines) - 1, p) for p in range(len(pixels))]:
        ref = clib.lp_to_ll(instr, flip, lines[l], pixels[p])
        assert (bits(lat[l, p]), bits(lon[l, p]), st[l, p]) == (
            bits(ref[0]), bits(ref[1]), ref[2]), (lines[l], pixels[p])

    # the same points as point arrays, given as float64
    L, P = np.meshgrid(lines.astype(np.float64), pixels.astype(np.float64), indexing="ij")
    plat, plon, pst = nav.lp_to_ll(L, P, instrument=instr, flip=flip, raw=True,
                                   return_status=True)
    np.testing.assert_array_equal(bits(plat), bits(ref_lat))
    np.testing.assert_array_equal(bits(plon), bits(ref_lon))
    np.testing.assert_array_equal(pst, ref_st)

    # degrees: the library's radians converted, NaN where not located
    dlat, dlon, dst = nav.grid_lp_to_ll(lines, pixels, instrument=instr, flip=flip,
                                        return_status=True)
    assert dlat.dtype == np.float64
    np.testing.assert_array_equal(dst, ref_st)
    located = ref_st == 0
    np.testing.assert_array_equal(dlat[located], degrees_of(ref_lat[located]))
    np.testing.assert_array_equal(dlon[located], degrees_of(ref_lon[located]))
    assert np.isnan(dlat[~located]).all() and np.isnan(dlon[~located]).all()


def latlon_grid(nav):
    """Latitudes and longitudes around the subsatellite point, out past the
    limb (about 81 degrees away), plus the poles and the date line."""
    lat = np.concatenate([np.linspace(-90, 90, 37), [-81.3, 81.3]])
    lon = nav.sublon + np.concatenate([np.linspace(-180, 180, 73), np.linspace(-82, -80, 41),
                                       np.linspace(80, 82, 41)])
    return np.meshgrid(lat, lon, indexing="ij")


@pytest.mark.parametrize("instr,flip", SETTINGS)
def test_latlon_to_pixel_and_scan_match_c(nav, clib, instr, flip):
    lat, lon = latlon_grid(nav)
    # longitudes beyond -180 among them, reduced before the conversion
    assert (lon < -180).any()
    rlat, rlon = radians_of(lat), radians_of(reduced_longitude(lon))
    ref_line, ref_pixel, ref_st = clib.bulk_points("geonav_bulk_ll_to_lp", instr, flip,
                                                   rlat.ravel(), rlon.ravel())
    assert 0 < ref_st.sum() < ref_st.size

    line, pixel, st = nav.ll_to_lp(lat, lon, instrument=instr, flip=flip, return_status=True)
    assert line.shape == lat.shape
    seen = ref_st.reshape(lat.shape) == 0
    np.testing.assert_array_equal(st, ref_st.reshape(lat.shape))
    np.testing.assert_array_equal(line[seen], ref_line.reshape(lat.shape)[seen])
    np.testing.assert_array_equal(pixel[seen], ref_pixel.reshape(lat.shape)[seen])
    assert np.isnan(line[~seen]).all() and np.isnan(pixel[~seen]).all()

    raw_line, raw_pixel = nav.ll_to_lp(rlat, rlon, instrument=instr, flip=flip, raw=True)
    np.testing.assert_array_equal(bits(raw_line).ravel(), bits(ref_line))
    np.testing.assert_array_equal(bits(raw_pixel).ravel(), bits(ref_pixel))

    # scan angles, point by point through GPOINT
    ns, ew, sst = nav.ll_to_scan(rlat[::7, ::5], rlon[::7, ::5], instrument=instr, flip=flip,
                                 raw=True, return_status=True)
    for k in np.ndindex(ns.shape):
        ref = clib.gpoint(instr, flip, rlat[::7, ::5][k], rlon[::7, ::5][k])
        assert (bits(ns[k]), bits(ew[k]), sst[k]) == (bits(ref[0]), bits(ref[1]), ref[2]), k


@pytest.mark.parametrize("instr,flip", SETTINGS)
def test_scan_angles_to_latlon_match_c(nav, clib, instr, flip):
    deg = np.linspace(-11.0, 11.0, 23)
    ns, ew = np.meshgrid(deg, deg, indexing="ij")
    lat, lon, st = nav.scan_to_ll(ns, ew, instrument=instr, flip=flip, return_status=True)
    raw = nav.scan_to_ll(radians_of(ns), radians_of(ew), instrument=instr, flip=flip, raw=True)
    assert 0 < st.sum() < st.size
    for k in np.ndindex(ns.shape):
        rlat, rlon, rst = clib.lpoint(instr, flip, radians_of(ns[k]), radians_of(ew[k]))
        assert st[k] == rst and (bits(raw[0][k]), bits(raw[1][k])) == (bits(rlat), bits(rlon))
        if rst == 0:
            assert (lat[k], lon[k]) == (degrees_of(rlat), degrees_of(rlon)), k
        else:
            assert np.isnan(lat[k]) and np.isnan(lon[k])


@pytest.mark.parametrize("instr", [1, 2])
def test_line_pixel_and_scan_angles_match_c(nav, clib, instr):
    # fractional lines and pixels in and beyond the scan range, both ways
    line = np.array([1.0, 4.5, 2.5, 3617.9241, 15779.0, -7.25, 40000.5])
    pixel = np.array([1.0, 0.5, 10267.1465, 30680.0, 1754.0, -3.0, 50000.25])
    ns, ew = nav.lp_to_scan(line, pixel, instrument=instr)
    rns, rew = nav.lp_to_scan(line.astype(np.float32), pixel, instrument=instr, raw=True)
    back, bpix = nav.scan_to_lp(ns, ew, instrument=instr)
    rback, rbpix = nav.scan_to_lp(rns, rew, instrument=instr, raw=True)
    assert rns.dtype == np.float32 and back.dtype == np.float64
    for k in range(line.size):
        cns, cew = clib.evln_scpx(instr, line[k], pixel[k])
        assert (bits(rns[k]), bits(rew[k])) == (bits(cns), bits(cew)), k
        assert (ns[k], ew[k]) == (degrees_of(cns), degrees_of(cew)), k
        cl, cp = clib.evsc2lpf(instr, cns, cew)
        assert (bits(rback[k]), bits(rbpix[k])) == (bits(cl), bits(cp)), k
        # from degrees: the radians of the degrees, rounded once to single
        dl, dp = clib.evsc2lpf(instr, radians_of(ns[k]), radians_of(ew[k]))
        assert (back[k], bpix[k]) == (dl, dp), k


@pytest.mark.parametrize("flip", [1, -1])
def test_detectors_match_c(nav, clib, flip):
    # the tool's example position, one near the limb, one off the earth
    positions = [(1, 2715, 5, 2580), (0, 500, 4, 1402), (4, 0, 0, 0)]
    doff = np.array([[2.8e-5, 5.6e-5, -2.8e-5, -5.6e-5], [8.4e-5, 1.12e-4, 1.4e-5, 4.2e-5]],
                    np.float32)
    icx, incx, icy, incy = (np.array(c) for c in zip(*positions))
    lat, lon, st = nav.detectors(icx, incx, icy, incy, -2.1e-5, 1.4e-5, doff, flip=flip,
                                 raw=True, return_status=True)
    dlat, dlon, dst = nav.detectors(icx, incx, icy, incy, -2.1e-5, 1.4e-5, doff, flip=flip,
                                    return_status=True)
    assert lat.shape == (3, 4) and dst.shape == (3, 4)
    for p, pos in enumerate(positions):
        ref = np.array(clib.sndeloc(flip, *pos, np.float32(-2.1e-5), np.float32(1.4e-5),
                                    doff.ravel().tolist()), np.float32)
        np.testing.assert_array_equal(bits(lat[p]), bits(ref[:4]))
        np.testing.assert_array_equal(bits(lon[p]), bits(ref[4:]))
        off = (ref[:4] == 999999.0) & (ref[4:] == 999999.0)
        np.testing.assert_array_equal(st[p], off.astype(np.int32))
        np.testing.assert_array_equal(dst[p], st[p])
        np.testing.assert_array_equal(dlat[p][~off], degrees_of(ref[:4][~off]))
        assert np.isnan(dlon[p][off]).all()
    assert st[0].sum() == 0 and st[2].sum() == 4


def test_model_matches_c_blocks(nav, clib):
    e = clib.elcomm()
    assert nav.satellite_position == tuple(e.SATPOS)
    # INSTMAT is stored column by column
    np.testing.assert_array_equal(nav.instrument_matrix,
                                  np.array(e.INSTMAT).reshape(3, 3).T)
    got = (nav.roll, nav.pitch, nav.yaw, nav.roll_misalignment, nav.pitch_misalignment)
    assert got == (e.ROLLANG, e.PITCHANG, e.YAWANG, e.ROLLMIS, e.PITCHMIS)
    assert nav.subsatellite_point == (degrees_of(clib.sublat), degrees_of(clib.sublon))
