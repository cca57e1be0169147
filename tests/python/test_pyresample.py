"""The README's pyresample example: a SwathDefinition of navigated arrays,
resampled onto a latitude/longitude grid. The image holds its own line
numbers, so each resampled value must be the line at which the navigator
sees the grid point, to within the swath's line spacing."""
import numpy as np
import pytest

pyresample = pytest.importorskip("pyresample", reason="pyresample (python3-pyresample) is not installed")


def test_swath_definition_from_navigated_arrays(nav):
    from pyresample import geometry, kd_tree

    # the swath: every 10th line and pixel around the subsatellite point
    line0, pixel0 = nav.ll_to_lp(0.0, nav.sublon)
    lines = line0 + np.arange(-1000.0, 1000.0, 10.0)
    pixels = pixel0 + np.arange(-1000.0, 1000.0, 10.0)
    lat, lon = nav.grid_lp_to_ll(lines, pixels)
    swath = geometry.SwathDefinition(lons=lon, lats=lat)
    image = np.broadcast_to(lines[:, None], lat.shape).astype(np.float64)

    # the target: a quarter-degree grid well inside the swath
    tlat, tlon = np.meshgrid(np.arange(-4.0, 4.01, 0.25), nav.sublon + np.arange(-4.0, 4.01, 0.25),
                             indexing="ij")
    target = geometry.GridDefinition(lons=tlon, lats=tlat)
    resampled = kd_tree.resample_nearest(swath, image, target, radius_of_influence=30000,
                                         fill_value=np.nan)
    expected_line = nav.ll_to_lp(tlat, tlon)[0]
    assert resampled.shape == tlat.shape and not np.isnan(resampled).any()
    # nearest of lines 10 apart: at most half the spacing, plus the swath's slant
    assert np.abs(resampled - expected_line).max() <= 10.0
