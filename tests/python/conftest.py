"""Shared fixtures of the Python package's tests: the sample navigator, the
test records of the command-line tool, and the shared library loaded through
ctypes, which navigates with its process-wide state and so gives reference
values by another path than the package's models."""
import ctypes as C
import os
import pathlib

import numpy as np
import pytest

import geonav

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
RECORD_TXT = SOURCE / "tests" / "cli" / "record.txt"
RECORD_BIN = SOURCE / "tests" / "cli" / "record.bin"

SETTINGS = [(1, 1), (1, -1), (2, 1), (2, -1)]


@pytest.fixture(scope="session")
def nav():
    return geonav.Navigator.sample()


class CLibrary:
    """libgeonav.so with the sample's scan constants and model in its blocks."""

    def __init__(self, path):
        lib = C.CDLL(str(path))
        self.lib = lib
        f32p, i32p = C.POINTER(C.c_float), C.POINTER(C.c_int32)
        lib.geonav_evln.restype = C.c_float
        lib.geonav_scpx.restype = C.c_float
        for name in ("geonav_bulk_grid_lp_to_ll",):
            getattr(lib, name).argtypes = [C.c_int32, C.c_int32, C.c_size_t, f32p, C.c_size_t,
                                           f32p, f32p, f32p, i32p, C.c_uint, C.c_void_p,
                                           C.c_void_p]
        for name in ("geonav_bulk_lp_to_ll", "geonav_bulk_ll_to_lp"):
            getattr(lib, name).argtypes = [C.c_int32, C.c_int32, C.c_size_t, f32p, f32p, f32p,
                                           f32p, i32p, C.c_uint, C.c_void_p, C.c_void_p]
        devnull = os.open(os.devnull, os.O_WRONLY)
        lib.geonav_report_open(devnull)  # LMODEL's trace line
        counts = [C.c_int32(v) for v in geonav.SAMPLE_SCAN_REFERENCE]
        lib.geonav_setcons(*[C.byref(c) for c in counts])
        words = (C.c_uint32 * 336)(*geonav.sample_record().tolist())
        sublat, sublon = C.c_float(), C.c_float()
        lib.geonav_lmodel(C.byref(C.c_double(geonav.SAMPLE_TIME)),
                          C.byref(C.c_double(geonav.SAMPLE_EPOCH)), words,
                          C.byref(C.c_int32(geonav.SAMPLE_IMC)), C.byref(sublat),
                          C.byref(sublon))
        lib.geonav_report_close()
        os.close(devnull)
        self.sublat, self.sublon = sublat.value, sublon.value

    @staticmethod
    def ptr(a, ctype):
        return a.ctypes.data_as(C.POINTER(ctype))

    def bulk_grid(self, instr, flip, lines, pixels):
        lines = np.ascontiguousarray(lines, np.float32)
        pixels = np.ascontiguousarray(pixels, np.float32)
        n = lines.size * pixels.size
        lat, lon = np.empty(n, np.float32), np.empty(n, np.float32)
        st = np.empty(n, np.int32)
        f, i = C.c_float, C.c_int32
        rc = self.lib.geonav_bulk_grid_lp_to_ll(instr, flip, lines.size, self.ptr(lines, f),
                                                pixels.size, self.ptr(pixels, f),
                                                self.ptr(lat, f), self.ptr(lon, f),
                                                self.ptr(st, i), 2, None, None)
        assert rc == 0
        shape = (lines.size, pixels.size)
        return lat.reshape(shape), lon.reshape(shape), st.reshape(shape)

    def bulk_points(self, name, instr, flip, a, b):
        a = np.ascontiguousarray(a, np.float32)
        b = np.ascontiguousarray(b, np.float32)
        x, y = np.empty(a.size, np.float32), np.empty(a.size, np.float32)
        st = np.empty(a.size, np.int32)
        f, i = C.c_float, C.c_int32
        rc = getattr(self.lib, name)(instr, flip, a.size, self.ptr(a, f), self.ptr(b, f),
                                     self.ptr(x, f), self.ptr(y, f), self.ptr(st, i), 2, None,
                                     None)
        assert rc == 0
        return x, y, st

    def lp_to_ll(self, instr, flip, line, pixel):
        """The per-point chain: EVLN and SCPX, then LPOINT."""
        i = C.c_int32(instr)
        ns = self.lib.geonav_evln(C.byref(i), C.byref(C.c_float(line)))
        ew = self.lib.geonav_scpx(C.byref(i), C.byref(C.c_float(pixel)))
        return self.lpoint(instr, flip, ns, ew)

    def evln_scpx(self, instr, line, pixel):
        """EVLN and SCPX of one line and pixel: the scan angles, rad."""
        i = C.c_int32(instr)
        return (self.lib.geonav_evln(C.byref(i), C.byref(C.c_float(line))),
                self.lib.geonav_scpx(C.byref(i), C.byref(C.c_float(pixel))))

    def evsc2lpf(self, instr, ns, ew):
        line, pixel = C.c_float(), C.c_float()
        self.lib.geonav_evsc2lpf(C.byref(C.c_int32(instr)), C.byref(C.c_float(ns)),
                                 C.byref(C.c_float(ew)), C.byref(line), C.byref(pixel))
        return line.value, pixel.value

    def lpoint(self, instr, flip, ns, ew):
        lat, lon, st = C.c_float(), C.c_float(), C.c_int32()
        self.lib.geonav_lpoint(C.byref(C.c_int32(instr)), C.byref(C.c_int32(flip)),
                               C.byref(C.c_float(ns)), C.byref(C.c_float(ew)), C.byref(lat),
                               C.byref(lon), C.byref(st))
        return lat.value, lon.value, st.value

    def gpoint(self, instr, flip, lat, lon):
        ns, ew, st, g = C.c_float(), C.c_float(), C.c_int32(), C.c_float()
        self.lib.geonav_gpoint_silent(C.byref(C.c_int32(instr)), C.byref(C.c_int32(flip)),
                                      C.byref(C.c_float(lat)), C.byref(C.c_float(lon)),
                                      C.byref(ns), C.byref(ew), C.byref(st), C.byref(g))
        return ns.value, ew.value, st.value

    def sndeloc(self, flip, icx, incx, icy, incy, svx, svy, doff):
        i32 = C.c_int32
        d = (C.c_float * 8)(*doff)
        out = (C.c_float * 8)()
        self.lib.geonav_sndeloc(C.byref(i32(flip)), C.byref(i32(icx)), C.byref(i32(incx)),
                                C.byref(i32(icy)), C.byref(i32(incy)), C.byref(C.c_float(svx)),
                                C.byref(C.c_float(svy)), d, out)
        return list(out)

    def elcomm(self):
        class El(C.Structure):
            _fields_ = [("SATPOS", C.c_double * 3), ("INSTMAT", C.c_double * 9),
                        ("QCONST", C.c_double), ("PITCHANG", C.c_float),
                        ("ROLLANG", C.c_float), ("YAWANG", C.c_float),
                        ("PITCHMIS", C.c_float), ("ROLLMIS", C.c_float)]

        e = El()
        self.lib.geonav_get_elcomm(C.byref(e))
        return e


@pytest.fixture(scope="session")
def clib():
    path = os.environ.get("GEONAV_SHARED_LIBRARY")
    if not path:
        # pytest run by hand: the shared library next to the package's build tree
        candidate = pathlib.Path(geonav.__file__).resolve().parents[2] / "libgeonav.so"
        if not candidate.exists():
            pytest.skip("libgeonav.so not found; set GEONAV_SHARED_LIBRARY to its path")
        path = candidate
    return CLibrary(path)


def bits(a):
    """The bit patterns of a float32 array, for comparisons in which NaN and
    -0.0 count as what they are."""
    return np.asarray(a, np.float32).view(np.uint32)


def degrees_of(rad):
    """The package's radian-to-degree conversion, computed here with numpy's
    80-bit long double: the product in extended precision, rounded once to
    double."""
    return (np.asarray(rad, np.float32).astype(np.longdouble) *
            np.longdouble(57.29577951308232)).astype(np.float64)


def radians_of(deg):
    """Degrees to single radians the same way: extended product, one rounding."""
    return (np.asarray(deg, np.float64).astype(np.longdouble) *
            np.longdouble(0.017453292519943295)).astype(np.float32)


def reduced_longitude(deg):
    """A longitude in degrees reduced to [-180, 180) as the tool reduces it:
    exactly, in double (fmod is exact, and so is adding or taking 360 from
    the remainder)."""
    deg = np.asarray(deg, np.float64)
    r = np.fmod(deg, 360.0)
    r = np.where(r >= 180.0, r - 360.0, np.where(r < -180.0, r + 360.0, r))
    return np.where((deg >= -180.0) & (deg < 180.0), deg, r)
