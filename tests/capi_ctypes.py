"""The shared library through ctypes: scan constants, a model, and a bulk
call that agrees with the per-point calls bit for bit."""
import ctypes as C
import os
import struct
import sys

lib = C.CDLL(sys.argv[1])
i32, f32, f64 = C.c_int32, C.c_float, C.c_double
P = C.POINTER

lib.geonav_evln.restype = f32
lib.geonav_scpx.restype = f32
lib.geonav_bulk_lp_to_ll.restype = C.c_int
lib.geonav_bulk_lp_to_ll.argtypes = [i32, i32, C.c_size_t, P(f32), P(f32), P(f32), P(f32),
                                     P(i32), C.c_uint, C.c_void_p, C.c_void_p]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


devnull = os.open(os.devnull, os.O_WRONLY)
lib.geonav_report_open(devnull)
args = [i32(v) for v in (4, 3068, 2, 3068, 4, 1402, 2, 1402)]
lib.geonav_setcons(*[C.byref(a) for a in args])

# A reference model: record words 5 to 8, nothing time dependent.
rec = (C.c_uint32 * 336)()
for word, value in ((5, -1.747405), (6, 84.06604), (7, -0.034368493), (8, -0.006102979)):
    rec[word - 1] = bits(value)
T, EPOCH, IMC = f64(20557850.0), f64(20557830.0), i32(0)
sublat, sublon = f32(0.0), f32(0.0)
lib.geonav_lmodel(C.byref(T), C.byref(EPOCH), rec, C.byref(IMC), C.byref(sublat),
                  C.byref(sublon))
check(abs(sublon.value + 1.747405) < 1e-3, "subsatellite longitude %r" % sublon.value)

instr, iflip = i32(1), i32(1)
n = 50
LINE = (f32 * n)(*[2000.0 + 250.0 * k for k in range(n)])
PIXEL = (f32 * n)(*[15341.0] * n)
LAT, LON, ISTAT = (f32 * n)(), (f32 * n)(), (i32 * n)()
rc = lib.geonav_bulk_lp_to_ll(1, 1, n, LINE, PIXEL, LAT, LON, ISTAT, 0, None, None)
check(rc == 0, "bulk result %d" % rc)
located = 0
for k in range(n):
    ns = f32(lib.geonav_evln(C.byref(instr), C.byref(LINE, 4 * k)))
    ew = f32(lib.geonav_scpx(C.byref(instr), C.byref(PIXEL, 4 * k)))
    lat, lon, st = f32(), f32(), i32()
    lib.geonav_lpoint(C.byref(instr), C.byref(iflip), C.byref(ns), C.byref(ew), C.byref(lat),
                      C.byref(lon), C.byref(st))
    check(bits(lat.value) == bits(LAT[k]) and bits(lon.value) == bits(LON[k])
          and st.value == ISTAT[k], "point %d" % k)
    located += st.value == 0
check(0 < located < n, "located %d of %d" % (located, n))

lib.geonav_report_close()
for f in failures:
    print("check failed:", f, file=sys.stderr)
sys.exit(1 if failures else 0)
