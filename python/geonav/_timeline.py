"""The TimelineNavigator: navigation of an image whose lines were scanned at
different times, each line with the model of its swath's time."""

import os

import numpy as np

from . import _geonav
from ._navigator import (
    SAMPLE_IMC,
    SAMPLE_SCAN_REFERENCE,
    _contiguous,
    _flip,
    _integer,
    _numbers,
    _progress,
    _real,
    _result,
    _shape,
    _threads,
)

#: Statuses of :meth:`TimelineNavigator.ll_to_lp`.
SEEN = 0
NOT_SEEN = 1
SEEN_TWICE = 2
NO_SWATH = 3


def _record_words(record):
    from . import _words, read_record

    if isinstance(record, (str, os.PathLike)):
        return read_record(record)
    if isinstance(record, np.ndarray):
        return _words(record)
    raise TypeError(
        f"record must be a path or a numpy uint32 array of 336 words, not {type(record).__name__}"
    )


def _minutes(value, name):
    if isinstance(value, (bool, np.bool_)) or not isinstance(
        value, (int, float, np.integer, np.floating)
    ):
        raise TypeError(f"{name} must be a number of minutes, not {value!r}")
    return float(value)


def _model_args(imc, scan_reference):
    imc = _integer(imc, "imc")
    if not -(2**31) <= imc < 2**31:
        raise ValueError(f"imc must fit in a 32-bit integer, not {imc}")
    sref = tuple(_integer(c, "a scan reference count") for c in scan_reference)
    if len(sref) != 8:
        raise ValueError(f"scan_reference must hold 8 counts, not {len(sref)}")
    return imc, sref


class TimelineNavigator:
    """Navigation on a scan timeline: the time at which each image line of one
    instrument was scanned, swath by swath, and the models of those times,
    built once (over several threads for a long timeline).

    TimelineNavigator(record, first_lines, times, end_line, epoch, *,
                      instrument=1, imc=1, scan_reference=SAMPLE_SCAN_REFERENCE,
                      threads=0)

    first_lines, times
        The swath table: the first line of each swath, increasing, and its
        scan time in minutes on the record's scale (times in any order). A
        swath holds the lines L with first_lines[k] <= L < first_lines[k+1],
        the last one up to end_line; lines outside are not navigated (NaN).
    record, epoch, imc, scan_reference
        As for :class:`geonav.Navigator`.

    Also :meth:`constant_rate` and :meth:`read` (a timeline file, the text
    form of :attr:`text`). Raises TimelineError (a ValueError) naming the
    swath, or the file and line, at fault; ModelError when a swath's model
    cannot be built.

    Every result is bit for bit that of a :class:`geonav.Navigator` built at
    the swath's time. The conversions take the options of the Navigator's
    (flip, raw, return_status, threads, progress, exact); instrument, if
    given, must be the timeline's. :meth:`ll_to_lp` solves for the swath that
    sees each point, with the statuses SEEN (0), NOT_SEEN (1), SEEN_TWICE (2:
    two swaths see it; the earlier-scanned one's line and pixel) and NO_SWATH
    (3: no swath sees it consistently; NaN). It pickles (for Dask workers).
    """

    __slots__ = ("_nav", "_args")

    def __init__(self, record, first_lines, times, end_line, epoch, *, instrument=1,
                 imc=SAMPLE_IMC, scan_reference=SAMPLE_SCAN_REFERENCE, threads=0):
        words = _record_words(record)
        first = np.asarray(first_lines, np.float64).ravel()
        t = np.asarray(times, np.float64).ravel()
        imc, sref = _model_args(imc, scan_reference)
        nav = _geonav.Timeline.table(words, _integer(instrument, "instrument"), first, t,
                                     float(end_line), _minutes(epoch, "epoch"), imc, sref,
                                     _threads(threads))
        self._set(nav, ("table", words, nav.instrument, first, t, float(end_line), float(epoch),
                        imc, sref))

    def _set(self, nav, args):
        object.__setattr__(self, "_nav", nav)
        object.__setattr__(self, "_args", args)

    @classmethod
    def constant_rate(cls, record, start, swath_lines, period, epoch, *, swaths, first_line=1.0,
                      instrument=1, imc=SAMPLE_IMC, scan_reference=SAMPLE_SCAN_REFERENCE,
                      threads=0):
        """A constant-rate scan: SWATHS swaths of SWATH_LINES lines from
        FIRST_LINE, the first at time START, one every PERIOD minutes."""
        words = _record_words(record)
        imc, sref = _model_args(imc, scan_reference)
        lines = _integer(swath_lines, "swath_lines")
        n = _integer(swaths, "swaths")
        if n < 1:
            raise ValueError(f"swaths must be at least 1, not {n}")
        nav = _geonav.Timeline.constant_rate(
            words, _integer(instrument, "instrument"), _minutes(start, "start"), lines,
            _minutes(period, "period"), float(first_line), n, _minutes(epoch, "epoch"), imc, sref,
            _threads(threads))
        self = cls.__new__(cls)
        self._set(nav, ("rate", words, nav.instrument, float(start), lines, float(period),
                        float(first_line), n, float(epoch), imc, sref))
        return self

    @classmethod
    def read(cls, path, record, epoch, *, imc=SAMPLE_IMC, scan_reference=SAMPLE_SCAN_REFERENCE,
             threads=0):
        """The timeline in the file PATH (its text form, see :attr:`text`).
        Raises OSError when it cannot be read."""
        with open(os.fspath(path), encoding="utf-8") as f:
            text = f.read()
        return cls._parse(record, text, os.fspath(path), epoch, imc, scan_reference, threads)

    @classmethod
    def _parse(cls, record, text, name, epoch, imc=SAMPLE_IMC,
               scan_reference=SAMPLE_SCAN_REFERENCE, threads=0):
        words = _record_words(record)
        imc, sref = _model_args(imc, scan_reference)
        nav = _geonav.Timeline.parse(words, text, name, _minutes(epoch, "epoch"), imc, sref,
                                     _threads(threads))
        self = cls.__new__(cls)
        self._set(nav, ("text", words, text, name, float(epoch), imc, sref))
        return self

    # ---- immutability, pickling, comparison, repr

    def __setattr__(self, name, value):
        raise AttributeError(f"a TimelineNavigator cannot be changed (setting {name!r})")

    def __reduce__(self):
        return (_rebuild, self._args)

    def _key(self):
        return (self.record.tobytes(), self.text, self.epoch, self.imc, self.scan_reference)

    def __eq__(self, other):
        if not isinstance(other, TimelineNavigator):
            return NotImplemented
        return self._key() == other._key()

    def __hash__(self):
        return hash(self._key())

    def __repr__(self):
        return f"<geonav.TimelineNavigator {self.description}; epoch={self.epoch!r} imc={self.imc}>"

    # ---- the timeline

    @property
    def record(self):
        """The record's 336 uint32 words (a copy)."""
        return self._nav.words

    instrument = property(lambda self: self._nav.instrument, doc="The timeline's instrument.")
    swaths = property(lambda self: self._nav.swaths, doc="The number of swaths.")
    first_lines = property(lambda self: self._nav.first_lines,
                           doc="The first line of each swath (float64 array).")
    times = property(lambda self: self._nav.times,
                     doc="The scan time of each swath, minutes (float64 array).")
    end_line = property(lambda self: self._nav.end_line, doc="The line after the last swath.")
    epoch = property(lambda self: self._nav.epoch, doc="EPOCH, minutes.")
    imc = property(lambda self: self._nav.imc, doc="The IMC setting.")
    scan_reference = property(lambda self: tuple(self._nav.scan_reference),
                              doc="The eight mirror counts of zero scan angle.")
    description = property(lambda self: self._nav.description,
                           doc="One line naming the timeline.")
    text = property(lambda self: self._nav.text,
                    doc="The timeline's text form, which :meth:`read` reads back bit for bit.")
    model_count = property(lambda self: self._nav.model_count,
                           doc="The models held: one per distinct time.")

    def swath_of(self, line):
        """The swath that holds each line (int64, -1 for none); lines are
        rounded to float32, the library's width, first."""
        L = np.asarray(line, np.float32).astype(np.float64)
        k = np.searchsorted(self.first_lines, L, side="right") - 1
        return np.where((k >= 0) & (L < self.end_line), k, -1).astype(np.int64)

    def time_of(self, line):
        """The scan time of each line, minutes (NaN where no swath holds it)."""
        k = self.swath_of(line)
        return np.where(k >= 0, self.times[np.maximum(k, 0)], np.nan)

    def swath_navigator(self, swath):
        """The :class:`geonav.Navigator` of swath SWATH's time: for what has
        no line of its own, the scan angles (:meth:`~geonav.Navigator.scan_to_ll`,
        :meth:`~geonav.Navigator.ll_to_scan`) and the detectors of instrument
        2, which belong to one swath. Bit for bit the timeline's own model of
        that swath."""
        from ._navigator import Navigator

        k = _integer(swath, "swath")
        if not 0 <= k < self.swaths:
            raise ValueError(f"swath must be 0 to {self.swaths - 1}, not {k}")
        return Navigator(self.record, float(self.times[k]), self.epoch, self.imc,
                         self.scan_reference)

    # ---- conversions

    def _opts(self, instrument, flip, threads, progress):
        if instrument is not None:
            i = _integer(instrument, "instrument")
            if i != self.instrument:
                raise ValueError(
                    f"instrument {i} is not the timeline's: its lines are of instrument "
                    f"{self.instrument}"
                )
        return (self.instrument, _flip(flip), _threads(threads), _progress(progress))

    def lp_to_ll(self, line, pixel, *, instrument=None, flip=1, raw=False, return_status=False,
                 threads=0, progress=None, exact=False):
        """Line and pixel to latitude and longitude, each line with the model
        of its swath; as :meth:`geonav.Navigator.lp_to_ll`."""
        opts = self._opts(instrument, flip, threads, progress)
        line = _numbers(line, "line")
        pixel = _numbers(pixel, "pixel")
        shape = _shape((line, pixel), ("line", "pixel"))
        return _two(lambda a, b, st: self._nav.lp_to_ll(
            False, _real(line, shape), _real(pixel, shape), a, b, st, *opts, exact),
            shape, raw, return_status)

    def grid_lp_to_ll(self, lines, pixels, *, instrument=None, flip=1, raw=False,
                      return_status=False, threads=0, progress=None, exact=False):
        """The grid of every line with every pixel, each line with the model
        of its swath; as :meth:`geonav.Navigator.grid_lp_to_ll`."""
        opts = self._opts(instrument, flip, threads, progress)
        lines = _numbers(lines, "lines")
        pixels = _numbers(pixels, "pixels")
        shape = lines.shape + pixels.shape
        return _two(lambda a, b, st: self._nav.lp_to_ll(
            True, _real(lines, lines.shape), _real(pixels, pixels.shape), a, b, st, *opts, exact),
            shape, raw, return_status)

    def ll_to_lp(self, lat, lon, *, instrument=None, flip=1, raw=False, return_status=False,
                 return_swath=False, threads=0, progress=None, exact=False):
        """Latitude and longitude to line and pixel, solved for the swath that
        sees each point (see the class for the statuses): NaN for NOT_SEEN
        and NO_SWATH. return_swath: also the swath of each point (int64, -1
        where there is no line and pixel), after the status if that is
        asked for too."""
        opts = self._opts(instrument, flip, threads, progress)
        lat = _numbers(lat, "lat")
        lon = _numbers(lon, "lon")
        shape = _shape((lat, lon), ("lat", "lon"))
        cast = _real if raw else (lambda a, s: _contiguous(a, s, np.float64))
        swath = np.empty(shape, np.int64) if return_swath else None
        out = _two(lambda a, b, st: self._nav.ll_to_lp(
            raw, cast(lat, shape), cast(lon, shape), a, b, st, swath, *opts, exact),
            shape, raw, return_status)
        if return_swath:
            out = out + ((swath[()] if shape == () else swath),)
        return out

    def grid_dataset(self, lines, pixels, **options):
        """As :meth:`geonav.Navigator.grid_dataset`, each line with the model
        of its swath, with the coordinate ``scan_time`` over ``line``
        (minutes on the record's scale, the epoch as an attribute, NaN where
        no swath holds the line) and the timeline in the attributes."""
        from ._xarray import grid_dataset

        return grid_dataset(_DatasetView(self), lines, pixels, timeline=self, **options)

    def remap(self, image, area, *, method="nearest", lines=None, pixels=None, fill=None,
              instrument=None, flip=1, threads=0, progress=None, exact=False, chunks=None):
        """IMAGE resampled onto AREA as :meth:`geonav.Navigator.remap` does,
        with the same options, each cell navigated with the model of the
        swath that saw it (:meth:`ll_to_lp`): where two swaths see it
        (SEEN_TWICE), the sample at the earlier-scanned swath's line and
        pixel; where none sees it consistently (NO_SWATH) or none sees it at
        all, the fill value. The DataArray's ``timeline`` attribute names the
        timeline in place of a single ``time``. A timeline of one swath that
        holds every line gives that swath's Navigator.remap exactly."""
        from ._remap import remap

        return remap(self, image, area, method=method, lines=lines, pixels=pixels, fill=fill,
                     instrument=instrument, flip=flip, threads=threads, progress=progress,
                     exact=exact, chunks=chunks)

    def time_offsets(self, time, *, lines=None, pixels=61, flip=1):
        """How far single-time navigation would put each line: for the model
        of TIME against this timeline, per swath, the largest line and pixel
        offsets over a row of PIXELS pixels across the scan range (at the
        swath's first, middle and last line, or at the given LINES). Returns
        a dict of numpy arrays: swath, first_line, time, line_offset,
        pixel_offset (NaN where no sampled point sees the earth)."""
        r = self._nav.time_offsets(_minutes(time, "time"), _flip(flip),
                                   _integer(pixels, "pixels"))
        return {k: np.asarray(v) for k, v in r.items()}


class _DatasetView:
    """What grid_dataset reads from a navigator, for a timeline: its grid and
    its parameters but no single time."""

    def __init__(self, timeline):
        self._t = timeline
        self.record = timeline.record
        # any swath's model: its epoch, IMC and scan reference are the
        # timeline's, and its time is not used beside a timeline
        self._model = timeline.swath_navigator(0)._model

    def grid_lp_to_ll(self, lines, pixels, *, instrument=1, **options):
        return self._t.grid_lp_to_ll(lines, pixels, instrument=instrument, **options)


def _two(run, shape, raw, return_status):
    dtype = np.float32 if raw else np.float64
    a = np.empty(shape, dtype)
    b = np.empty(shape, dtype)
    status = np.empty(shape, np.int32)
    run(a, b, status)
    return _result((a, b), status, shape == (), return_status)


def _rebuild(kind, words, *args):
    if kind == "table":
        instrument, first, times, end, epoch, imc, sref = args
        return TimelineNavigator(words, first, times, end, epoch, instrument=instrument, imc=imc,
                                 scan_reference=sref)
    if kind == "rate":
        instrument, start, lines, period, first, n, epoch, imc, sref = args
        return TimelineNavigator.constant_rate(words, start, lines, period, epoch, swaths=n,
                                               first_line=first, instrument=instrument, imc=imc,
                                               scan_reference=sref)
    text, name, epoch, imc, sref = args
    return TimelineNavigator._parse(words, text, name, epoch, imc, sref)
