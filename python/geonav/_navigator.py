"""The Navigator: a navigation model of one record and time, and its
conversions on numpy arrays."""

import operator
import os

import numpy as np

from . import _geonav

#: The test driver's time, epoch, IMC setting and scan reference, which go
#: with :func:`geonav.sample_record`. Times are minutes on the record's scale.
SAMPLE_TIME = _geonav.SAMPLE_TIME
SAMPLE_EPOCH = _geonav.SAMPLE_EPOCH
SAMPLE_IMC = _geonav.SAMPLE_IMC
SAMPLE_SCAN_REFERENCE = tuple(_geonav.SAMPLE_SCAN_REFERENCE)

_UINT32_MAX = 2**32 - 1


# ---- Arguments --------------------------------------------------------------


def _integer(value, name):
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not {value!r}")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {value!r}") from None


def _instrument(value):
    i = _integer(value, "instrument")
    if i not in (1, 2):
        raise ValueError(f"instrument must be 1 or 2, not {i}")
    return i


def _flip(value):
    f = _integer(value, "flip")
    if f not in (1, -1):
        raise ValueError(f"flip must be 1 or -1 (the orientation flag), not {f}")
    return f


def _threads(value):
    t = _integer(value, "threads")
    if not 0 <= t <= _UINT32_MAX:
        raise ValueError(f"threads must be 0 (one per core) or a positive count, not {t}")
    return t


def _progress(value):
    if value is not None and not callable(value):
        raise TypeError(
            f"progress must be None or a callable of (rows_done, rows_total), not {value!r}"
        )
    return value


def _numbers(value, name, integer=False):
    """VALUE as a numpy array of real numbers (integers only, when INTEGER)."""
    a = np.asarray(value)
    kinds = "iu" if integer else "iuf"
    if a.dtype.kind not in kinds:
        what = "integers" if integer else "real numbers"
        raise TypeError(f"{name} must be {what}, not an array of dtype {a.dtype}")
    return a


def _shape(arrays, names):
    """The broadcast shape of ARRAYS, or ValueError naming them."""
    try:
        return np.broadcast_shapes(*(a.shape for a in arrays))
    except ValueError:
        shapes = " and ".join(f"{n} {a.shape}" for n, a in zip(names, arrays))
        raise ValueError(f"shapes do not broadcast together: {shapes}") from None


def _contiguous(a, shape, dtype):
    """A C-contiguous, aligned array of SHAPE and DTYPE holding A broadcast to
    SHAPE; A itself when it already is one. (Arrays unpickled from a buffer,
    as Dask workers receive them, may be unaligned.)"""
    return np.require(np.broadcast_to(a, shape), dtype, ["C", "A"])


def _real(a, shape):
    """A real-number input as the compiled layer takes it: float32 as it is,
    any other real dtype as float64 (exact for every integer of up to 53 bits,
    and for float16)."""
    return _contiguous(a, shape, np.float32 if a.dtype == np.float32 else np.float64)


def _int32(a, shape, name):
    info = np.iinfo(np.int32)
    if a.size and (a.min() < info.min or a.max() > info.max):
        raise ValueError(f"{name} must fit in 32-bit integers: values from {a.min()} to {a.max()}")
    return _contiguous(a, shape, np.int32)


def _outputs(out, shape, dtype, with_status, inputs):
    """The caller's output arrays OUT, checked: a tuple of two arrays of SHAPE
    and DTYPE, and with WITH_STATUS optionally a third, the int32 status.
    Each must be C-contiguous, aligned and writeable, and share no memory
    with another output or with INPUTS. Returns (a, b, status or None)."""
    most = 3 if with_status else 2
    if not isinstance(out, (tuple, list)) or not 2 <= len(out) <= most:
        what = "2 arrays, or 3 with the status" if with_status else "2 arrays"
        raise TypeError(f"out must be a tuple of {what}, not {out!r:.60}")
    arrays = list(out)
    dtypes = (np.dtype(dtype), np.dtype(dtype), np.dtype(np.int32))
    for k, a in enumerate(arrays):
        name = f"out[{k}]"
        if not isinstance(a, np.ndarray):
            raise TypeError(f"{name} must be a numpy array, not {type(a).__name__}")
        if a.dtype != dtypes[k]:
            hint = " (raw=True gives float32, raw=False float64)" if k < 2 else ""
            raise TypeError(f"{name} must have dtype {dtypes[k]}{hint}, not {a.dtype}")
        if a.shape != shape:
            raise ValueError(f"{name} must have the shape of the result, {shape}, not {a.shape}")
        if not (a.flags.c_contiguous and a.flags.aligned):
            raise ValueError(f"{name} must be C-contiguous and aligned")
        if not a.flags.writeable:
            raise ValueError(f"{name} is read-only")
    for k, a in enumerate(arrays):
        others = arrays[k + 1:] + [np.asarray(i) for i in inputs]
        if any(np.may_share_memory(a, o) for o in others):
            raise ValueError(f"out[{k}] shares memory with another output or an input")
    if len(arrays) == 2:
        arrays.append(None)
    return tuple(arrays)


def _result(arrays, status, scalar, return_status):
    """The results of a call, as numpy scalars when SCALAR."""
    out = list(arrays)
    if return_status:
        out.append(status)
    if scalar:
        out = [a[()] for a in out]
    return tuple(out)


# ---- The navigator -------------------------------------------------------------


class Navigator:
    """The navigation model of an orbit-and-attitude record at one time, for
    both instruments, and its conversions on numpy arrays.

    Navigator(record, time, epoch, imc=1, scan_reference=SAMPLE_SCAN_REFERENCE)

    record
        The orbit-and-attitude record: a path (str or os.PathLike) of a text or
        binary record file (see :func:`geonav.read_record`), or a numpy uint32
        array of its 336 words, word 1 at index 0 (for instance
        :func:`geonav.sample_record`). The words are checked and copied.
    time
        T, the time of the model, minutes on the record's scale.
    epoch
        EPOCH, the record's epoch time, minutes on the scale of T.
    imc
        0: the reference model from the record's reference words alone;
        otherwise the orbit and attitude series of the record as well.
    scan_reference
        The eight mirror counts at which the scan angles are zero: ICY1, INCY1,
        ICX1, INCX1 (instrument 1: N-S cycles and increments, E-W cycles and
        increments), ICY2, INCY2, ICX2, INCX2 (instrument 2).

    Raises OSError for a record file that cannot be read, RecordError for a
    record that is not valid, ModelError when the model comes out non-finite
    for the time.

    A navigator never changes once built: conversions may run in any number
    of threads at once (they release the GIL). It pickles by its record words
    and parameters, so it can be sent to Dask workers, and compares equal to
    another built from the same words and parameters.

    Conversions take numpy arrays of any shape, scalars and lists, broadcast
    like numpy ufuncs, and return float64 arrays (scalars for scalar input):
    degrees, NaN where the line of sight misses the earth or the point is not
    seen, NaN in where NaN comes out. Keyword options of every conversion:

    instrument
        1 or 2 (default 1).
    flip
        The orientation flag, 1 or -1 (default 1).
    raw
        False (default): degrees and float64, NaN for failures. True: the
        library's own values, float32 and radians (inputs in radians too,
        rounded to float32), with the failure values 999999.0 (latitude and
        longitude) and 99999.0 (scan angles, line and pixel) untouched.
    return_status
        Also return the status array, int32: 0 for a result, 1 for none.
    threads
        Worker threads of the library's bulk call; 0 (default) is one per
        core. Use 1 inside Dask tasks or your own threads.
    progress
        None or a callable progress(rows_done, rows_total), called after each
        completed row of work (an image line of a grid, 1024 points of point
        arrays) from the worker threads, one call at a time, with the GIL
        held. An exception it raises is raised again when the call is done.
    exact
        True: every point through the exact routines only, no fast path.
        Results are the same bits either way.
    out
        None (default): new arrays. Or a tuple of the caller's arrays that
        receive the results, reused across calls: two (three with the int32
        status), each of the result's shape and dtype (float64, or float32
        with raw=True), C-contiguous and writeable, sharing no memory with
        another argument. They are returned, arrays also for scalar input.
        A status not given in out is not kept. When the call raises (a bad
        input value, Ctrl-C, an exception from progress), they may hold part
        of the results.
    """

    __slots__ = ("_model",)

    def __init__(self, record, time, epoch, imc=SAMPLE_IMC, scan_reference=SAMPLE_SCAN_REFERENCE):
        from . import _words, read_record

        if isinstance(record, (str, os.PathLike)):
            words = read_record(record)
        elif isinstance(record, np.ndarray):
            words = _words(record)
        else:
            raise TypeError(
                "record must be a path or a numpy uint32 array of 336 words, not "
                f"{type(record).__name__}"
            )
        for value, name in ((time, "time"), (epoch, "epoch")):
            if isinstance(value, (bool, np.bool_)) or not isinstance(
                value, (int, float, np.integer, np.floating)
            ):
                raise TypeError(f"{name} must be a number of minutes, not {value!r}")
            if not np.isfinite(value):
                raise ValueError(f"{name} must be a finite number of minutes, not {value!r}")
        imc = _integer(imc, "imc")
        if not -(2**31) <= imc < 2**31:
            raise ValueError(f"imc must fit in a 32-bit integer, not {imc}")
        sref = tuple(scan_reference)
        if len(sref) != 8:
            raise ValueError(
                "scan_reference must hold 8 counts (ICY1, INCY1, ICX1, INCX1, ICY2, INCY2, "
                f"ICX2, INCX2), not {len(sref)}"
            )
        sref = tuple(_integer(c, "a scan reference count") for c in sref)
        for c in sref:
            if not -(2**31) <= c < 2**31:
                raise ValueError(f"scan reference counts must fit in 32-bit integers, not {c}")
        model = _geonav.Model(words, float(time), float(epoch), imc, sref)
        object.__setattr__(self, "_model", model)

    @classmethod
    def sample(cls, imc=SAMPLE_IMC):
        """The navigator of the test driver's setting: the sample record at
        :data:`SAMPLE_TIME` with :data:`SAMPLE_EPOCH`, :data:`SAMPLE_IMC` (or
        IMC) and :data:`SAMPLE_SCAN_REFERENCE`."""
        from . import sample_record

        return cls(sample_record(), SAMPLE_TIME, SAMPLE_EPOCH, imc, SAMPLE_SCAN_REFERENCE)

    # ---- immutability, pickling, comparison, repr

    def __setattr__(self, name, value):
        raise AttributeError(f"a Navigator cannot be changed (setting {name!r})")

    def __delattr__(self, name):
        raise AttributeError(f"a Navigator cannot be changed (deleting {name!r})")

    def __reduce__(self):
        return (Navigator, (self.record, self.time, self.epoch, self.imc, self.scan_reference))

    def _key(self):
        return (self.record.tobytes(), self.time, self.epoch, self.imc, self.scan_reference)

    def __eq__(self, other):
        if not isinstance(other, Navigator):
            return NotImplemented
        return self._key() == other._key()

    def __hash__(self):
        return hash(self._key())

    def __repr__(self):
        return (
            f"<geonav.Navigator time={self.time!r} epoch={self.epoch!r} imc={self.imc} "
            f"scan_reference={self.scan_reference} "
            f"subsatellite point {self.sublat:.6f}, {self.sublon:.6f} degrees>"
        )

    # ---- what the model is built from

    @property
    def record(self):
        """The record's 336 uint32 words, word 1 at index 0 (a copy)."""
        return self._model.words

    @property
    def time(self):
        """T, the time of the model, minutes."""
        return self._model.time

    @property
    def epoch(self):
        """EPOCH, minutes on the scale of T."""
        return self._model.epoch

    @property
    def imc(self):
        """The IMC setting: 0 for the reference model alone."""
        return self._model.imc

    @property
    def scan_reference(self):
        """The eight mirror counts of zero scan angle: ICY1, INCY1, ICX1, INCX1,
        ICY2, INCY2, ICX2, INCX2."""
        return tuple(self._model.scan_reference)

    # ---- the model

    @property
    def satellite_position(self):
        """The satellite position, earth-fixed (x, y, z), in equatorial radii,
        as a tuple of three floats."""
        return tuple(self._model.satpos)

    @property
    def sublat(self):
        """Geodetic latitude of the subsatellite point, degrees north."""
        return self._model.sublat_degrees

    @property
    def sublon(self):
        """Longitude of the subsatellite point, degrees east."""
        return self._model.sublon_degrees

    @property
    def subsatellite_point(self):
        """(latitude, longitude) of the subsatellite point, degrees."""
        return (self.sublat, self.sublon)

    @property
    def roll(self):
        """Roll angle of the attitude, radians (the library's single)."""
        return self._model.rollang

    @property
    def pitch(self):
        """Pitch angle of the attitude, radians."""
        return self._model.pitchang

    @property
    def yaw(self):
        """Yaw angle of the attitude, radians."""
        return self._model.yawang

    @property
    def roll_misalignment(self):
        """Roll misalignment angle of the instrument, radians."""
        return self._model.rollmis

    @property
    def pitch_misalignment(self):
        """Pitch misalignment angle of the instrument, radians."""
        return self._model.pitchmis

    @property
    def instrument_matrix(self):
        """The 3 x 3 matrix from the instrument frame to the earth-fixed frame
        (float64, element [i, j] is row i + 1, column j + 1; a copy)."""
        return self._model.instmat

    # ---- conversions

    def lp_to_ll(
        self,
        line,
        pixel,
        *,
        instrument=1,
        flip=1,
        raw=False,
        return_status=False,
        threads=0,
        progress=None,
        exact=False,
        out=None,
    ):
        """Image line and pixel to geodetic latitude and longitude.

        line, pixel: fractional image line and pixel numbers (rounded to
        float32, the library's width), broadcast together.
        Returns (lat, lon), or (lat, lon, status): degrees north and east
        (longitude -180 to 180), NaN where the line of sight misses the earth;
        with raw=True float32 radians and 999999.0. See the class for the
        options.
        """
        opts = self._options(instrument, flip, threads, progress)
        line = _numbers(line, "line")
        pixel = _numbers(pixel, "pixel")
        shape = _shape((line, pixel), ("line", "pixel"))
        return self._two(
            lambda lat, lon, st: self._model.lp_to_ll(
                False, _real(line, shape), _real(pixel, shape), lat, lon, st, *opts, exact
            ),
            shape,
            raw,
            return_status,
            out,
            (line, pixel),
        )

    def grid_lp_to_ll(
        self,
        lines,
        pixels,
        *,
        instrument=1,
        flip=1,
        raw=False,
        return_status=False,
        threads=0,
        progress=None,
        exact=False,
        out=None,
    ):
        """Latitude and longitude of the grid of every line with every pixel
        (their outer product), line by line.

        lines, pixels: fractional line and pixel numbers, arrays of any shape.
        Returns (lat, lon) or (lat, lon, status) of shape
        lines.shape + pixels.shape: element [l, p] is line lines[l] with pixel
        pixels[p]. Units and options as :meth:`lp_to_ll`. The N-S angle of a
        line is computed once for its row.
        """
        opts = self._options(instrument, flip, threads, progress)
        lines = _numbers(lines, "lines")
        pixels = _numbers(pixels, "pixels")
        shape = lines.shape + pixels.shape
        return self._two(
            lambda lat, lon, st: self._model.lp_to_ll(
                True,
                _real(lines, lines.shape),
                _real(pixels, pixels.shape),
                lat,
                lon,
                st,
                *opts,
                exact,
            ),
            shape,
            raw,
            return_status,
            out,
            (lines, pixels),
        )

    def ll_to_lp(
        self,
        lat,
        lon,
        *,
        instrument=1,
        flip=1,
        raw=False,
        return_status=False,
        threads=0,
        progress=None,
        exact=False,
        out=None,
    ):
        """Geodetic latitude and longitude to image line and pixel.

        lat, lon: degrees north (-90 to 90) and east, broadcast together; with
        raw=True radians. NaN marks a missing point.
        Returns (line, pixel) or (line, pixel, status): fractional line and
        pixel numbers, NaN for a point on the far side of the earth; with
        raw=True float32 and 99999.0. See the class for the options.
        """
        return self._from_ll(False, lat, lon, instrument, flip, raw, return_status, threads,
                             progress, exact, out)

    def ll_to_scan(
        self,
        lat,
        lon,
        *,
        instrument=1,
        flip=1,
        raw=False,
        return_status=False,
        threads=0,
        progress=None,
        exact=False,
        out=None,
    ):
        """Geodetic latitude and longitude to the N-S and E-W scan angles at
        which the instrument sees them.

        lat, lon: degrees north (-90 to 90) and east, broadcast together; with
        raw=True radians.
        Returns (nsang, ewang) or (nsang, ewang, status): degrees, NaN for a
        point on the far side of the earth; with raw=True float32 radians and
        99999.0. See the class for the options.
        """
        return self._from_ll(True, lat, lon, instrument, flip, raw, return_status, threads,
                             progress, exact, out)

    def scan_to_ll(
        self,
        nsang,
        ewang,
        *,
        instrument=1,
        flip=1,
        raw=False,
        return_status=False,
        threads=0,
        progress=None,
        exact=False,
        out=None,
    ):
        """N-S and E-W scan angles to geodetic latitude and longitude.

        nsang, ewang: scan angles in degrees (raw=True: radians), broadcast
        together.
        Returns (lat, lon) or (lat, lon, status): degrees, NaN where the line
        of sight misses the earth; with raw=True float32 radians and 999999.0.
        See the class for the options.
        """
        opts = self._options(instrument, flip, threads, progress)
        nsang = _numbers(nsang, "nsang")
        ewang = _numbers(ewang, "ewang")
        shape = _shape((nsang, ewang), ("nsang", "ewang"))
        cast = _real if raw else (lambda a, s: _contiguous(a, s, np.float64))
        return self._two(
            lambda lat, lon, st: self._model.scan_to_ll(
                raw, cast(nsang, shape), cast(ewang, shape), lat, lon, st, *opts, exact
            ),
            shape,
            raw,
            return_status,
            out,
            (nsang, ewang),
        )

    def detectors(
        self,
        icx,
        incx,
        icy,
        incy,
        svx=0.0,
        svy=0.0,
        offsets=None,
        *,
        flip=1,
        raw=False,
        return_status=False,
        threads=0,
        progress=None,
        exact=False,
        out=None,
    ):
        """Latitude and longitude of the four detectors of instrument 2.

        icx, incx, icy, incy: E-W cycles and increments, N-S cycles and
        increments of the scan-mirror position of the detector-array centre
        (integers, 32-bit).
        svx, svy: E-W and N-S servo errors, radians.
        offsets: None (all zero) or the detectors' offsets in radians, shape
        (..., 2, 4): [..., 0, i] the E-W offset and [..., 1, i] the N-S offset
        of detector i + 1.
        All broadcast together (offsets without their last two axes) to the
        positions' shape S.
        Returns (lat, lon) or (lat, lon, status), each of shape S + (4,),
        [..., i] for detector i + 1: degrees, NaN for a detector whose line of
        sight misses the earth; with raw=True float32 radians and 999999.0.
        Instrument 2 only; the other options as for the class.
        """
        opts = self._options(2, flip, threads, progress)[1:]
        counts = [
            _numbers(v, n, integer=True)
            for v, n in ((icx, "icx"), (incx, "incx"), (icy, "icy"), (incy, "incy"))
        ]
        servo = [_numbers(svx, "svx"), _numbers(svy, "svy")]
        names = ["icx", "incx", "icy", "incy", "svx", "svy"]
        arrays = counts + servo
        doff = None
        if offsets is not None:
            doff = _numbers(offsets, "offsets")
            if doff.shape[-2:] != (2, 4):
                raise ValueError(
                    "offsets must have shape (..., 2, 4) (E-W and N-S offsets of the four "
                    f"detectors), not {doff.shape}"
                )
            arrays.append(doff[..., 0, 0])
            names.append("offsets[..., 0, 0]")
        shape = _shape(arrays, names)
        c = [_int32(a, shape, name) for a, name in zip(counts, names)]
        s = [_real(a, shape) for a in servo]
        d = None if doff is None else _real(doff, shape + (2, 4))
        dtype = np.float32 if raw else np.float64
        targets = None
        if out is not None:
            targets = _outputs(out, shape + (4,), dtype, True, arrays)
        detll = np.empty(shape + (2, 4), dtype)
        status = None
        if return_status or (targets is not None and targets[2] is not None):
            status = np.empty(shape + (4,), np.int32)
            if targets is not None and targets[2] is not None:
                status = targets[2]
        self._model.detectors(*c, *s, d, detll, status, *opts, exact)
        if targets is None:
            return _result((detll[..., 0, :], detll[..., 1, :]), status, False, return_status)
        # the library's layout holds latitudes and longitudes side by side
        np.copyto(targets[0], detll[..., 0, :])
        np.copyto(targets[1], detll[..., 1, :])
        return (targets[0], targets[1], status) if return_status else (targets[0], targets[1])

    def lp_to_scan(self, line, pixel, *, instrument=1, raw=False, threads=0, out=None):
        """Image line and pixel to the N-S and E-W scan angles of their line
        of sight (EVLN and SCPX).

        line, pixel: fractional line and pixel numbers (rounded to float32),
        broadcast together.
        Returns (nsang, ewang): degrees, float64; with raw=True float32
        radians. Every finite line and pixel has scan angles. instrument,
        threads and out as for the class.
        """
        return self._scan(True, line, pixel, ("line", "pixel"), instrument, raw, threads, out)

    def scan_to_lp(self, nsang, ewang, *, instrument=1, raw=False, threads=0, out=None):
        """N-S and E-W scan angles to fractional image line and pixel
        (EVSC2LPF, the inverse of :meth:`lp_to_scan`).

        nsang, ewang: degrees (raw=True: radians), broadcast together.
        Returns (line, pixel): float64; with raw=True float32. instrument,
        threads and out as for the class.
        """
        return self._scan(False, nsang, ewang, ("nsang", "ewang"), instrument, raw, threads, out)

    # ---- the xarray form

    def grid_dataset(self, lines, pixels, **options):
        """The latitude and longitude of the grid of LINES x PIXELS as an
        xarray.Dataset (needs xarray).

        The product of ``geonav grid``, from the same description: variables
        ``latitude`` and ``longitude`` (float32 degrees, rounded once from
        the radians, CF standard names and units, NaN where the line of sight
        misses the earth), and ``status`` (int8, 0 located, 1 missed, with
        flag_values and flag_meanings), on the coordinates ``line`` and
        ``pixel`` (float32, the values navigated); the model's parameters,
        the instrument and the flag as attributes. OPTIONS: instrument,
        flip, threads, progress, exact as for :meth:`grid_lp_to_ll`.
        ``Navigator.write_grid_netcdf`` writes the same product to a file.
        """
        from ._xarray import grid_dataset

        return grid_dataset(self, lines, pixels, **options)

    # ---- images onto maps

    def remap(self, image, area, *, method="nearest", lines=None, pixels=None, fill=None,
              instrument=1, flip=1, threads=0, progress=None, exact=False, chunks=None):
        """IMAGE, on the instrument's line/pixel grid, resampled onto AREA as
        an xarray.DataArray (needs xarray and pyproj).

        image
            A 2-D numpy array of any real dtype (rows are lines, columns
            pixels), or an xarray.DataArray whose coordinates along its two
            dimensions give the lines and pixels (as ``geonav grid`` and
            :meth:`grid_dataset` name them), and whose ``_FillValue`` is its
            fill value.
        area
            A pyresample AreaDefinition, or a (crs, extent, shape) triple:
            anything pyproj.CRS takes, (xmin, ymin, xmax, ymax) of the cells'
            outer edges in the CRS's units (degrees of longitude and latitude
            for EPSG:4326), and (rows, columns).
        method
            "nearest": the sample whose area contains the line/pixel where the
            instrument sees the cell's centre (half-way: the larger line or
            pixel number); "bilinear": its four neighbours, weighted in
            line/pixel space.
        lines, pixels
            FIRST or (FIRST, STEP): the line of the image's first row and the
            lines from row to row (default: the DataArray's coordinates, or
            1, 1), likewise for the columns.
        fill
            The fill value (default the image's own; NaN for a float image
            without one; an integer image needs one). A cell the instrument
            does not see, outside the image, or whose sample (or, bilinear, a
            neighbour) is missing, gets it.
        chunks
            Dask chunks of the output (an int or (rows, columns)): the result
            is then a dask array of tiles, each remapped in one thread when it
            is computed; a tile wholly off the disk is all fill.

        Returns a DataArray of the image's dtype on dims (y, x) with the
        cells' centres as coordinates (with CF attributes), a ``spatial_ref``
        coordinate holding the CF grid mapping, WKT and GeoTransform, and
        ``grid_mapping`` naming it, as rioxarray reads them; the fill value is
        its ``_FillValue`` encoding. Without chunks, an area that the
        instrument does not see at all raises ValueError, as does a CRS that
        PROJ does not know.
        """
        from ._remap import remap

        return remap(self, image, area, method=method, lines=lines, pixels=pixels, fill=fill,
                     instrument=instrument, flip=flip, threads=threads, progress=progress,
                     exact=exact, chunks=chunks)
    def write_grid_netcdf(self, path, lines, pixels, **options):
        """Writes :meth:`grid_dataset` of LINES x PIXELS to the NetCDF-4 file
        PATH with the writer of ``geonav grid``: chunks navigated, compressed
        (shuffle and deflate) and written in parallel, memory bounded by the
        threads rather than the grid, the file complete or not there.
        OPTIONS: instrument, flip, compression (default True), threads,
        exact. Raises OSError naming the file when it cannot be written."""
        from ._xarray import write_grid_netcdf

        write_grid_netcdf(self, path, lines, pixels, **options)

    # ---- shared steps

    def _scan(self, to_scan, a, b, names, instrument, raw, threads, out):
        instr = _instrument(instrument)
        threads = _threads(threads)
        a = _numbers(a, names[0])
        b = _numbers(b, names[1])
        shape = _shape((a, b), names)
        if to_scan or raw:
            a, b = _real(a, shape), _real(b, shape)
        else:
            a, b = _contiguous(a, shape, np.float64), _contiguous(b, shape, np.float64)
        dtype = np.float32 if raw else np.float64
        if out is None:
            x, y = np.empty(shape, dtype), np.empty(shape, dtype)
        else:
            x, y, _ = _outputs(out, shape, dtype, False, (a, b))
        self._model.lp_scan(to_scan, raw, a, b, x, y, instr, threads)
        if out is None and shape == ():
            return x[()], y[()]
        return x, y

    @staticmethod
    def _options(instrument, flip, threads, progress):
        return (_instrument(instrument), _flip(flip), _threads(threads), _progress(progress))

    def _from_ll(self, to_scan, lat, lon, instrument, flip, raw, return_status, threads, progress,
                 exact, out):
        opts = self._options(instrument, flip, threads, progress)
        lat = _numbers(lat, "lat")
        lon = _numbers(lon, "lon")
        shape = _shape((lat, lon), ("lat", "lon"))
        cast = _real if raw else (lambda a, s: _contiguous(a, s, np.float64))
        return self._two(
            lambda a, b, st: self._model.ll_to(
                to_scan, raw, cast(lat, shape), cast(lon, shape), a, b, st, *opts, exact
            ),
            shape,
            raw,
            return_status,
            out,
            (lat, lon),
        )

    @staticmethod
    def _two(run, shape, raw, return_status, out, inputs):
        dtype = np.float32 if raw else np.float64
        if out is None:
            a = np.empty(shape, dtype)
            b = np.empty(shape, dtype)
            # a status nobody sees is the extension's own reused array
            status = np.empty(shape, np.int32) if return_status else None
            run(a, b, status)
            return _result((a, b), status, shape == (), return_status)
        a, b, status = _outputs(out, shape, dtype, True, inputs)
        if status is None and return_status:
            status = np.empty(shape, np.int32)
        run(a, b, status)
        return (a, b, status) if return_status else (a, b)
