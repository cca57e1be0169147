"""geonav: navigation of the images of a geostationary weather satellite's two
scanning instruments, on numpy arrays.

Build a :class:`Navigator` once, from an orbit-and-attitude record and a time,
then convert whole arrays with it::

    import geonav
    nav = geonav.Navigator.sample()            # the test driver's record and time
    lat, lon = nav.lp_to_ll([3617.9241, 1.0], [10267.1465, 1.0])
    line, pixel = nav.ll_to_lp(50.0, -150.0)

Conventions: latitude and longitude in degrees (north and east positive),
scan angles in degrees, line and pixel as fractional image line and pixel
numbers; results are float64 with NaN where a line of sight misses the earth
or a point is not seen. ``raw=True`` gives the library's own values instead:
float32, radians, and its failure values 999999.0 / 99999.0. ``out=(a, b)``
writes the results into arrays of your own, reused from call to call.
Longitudes are reduced to [-180, 180) exactly before they are converted, as
the command-line tool reduces them. :meth:`Navigator.lp_to_scan` and
:meth:`Navigator.scan_to_lp` convert between line/pixel and scan angles.

Records are numpy arrays of 336 uint32 words, word 1 at index 0
(:func:`read_record`, :func:`sample_record`). Errors are exceptions:
:class:`RecordError` and :class:`ModelError` (both ValueError) for a record or
model that cannot be used, OSError for a file that cannot be read or written,
ValueError and TypeError for bad arguments.

A whole image scanned over minutes: :class:`TimelineNavigator`, each line
with the model of the time its swath was scanned.

Optional helpers: :meth:`Navigator.grid_dataset` (needs xarray),
:func:`dask_lp_to_ll` and :func:`dask_ll_to_lp` (need dask).
"""

import os as _os

import numpy as _np

from . import _geonav
from ._geonav import ModelError, RecordError
from ._navigator import (
    SAMPLE_EPOCH,
    SAMPLE_IMC,
    SAMPLE_SCAN_REFERENCE,
    SAMPLE_TIME,
    Navigator,
)
from ._dask import dask_ll_to_lp, dask_lp_to_ll
from ._geonav import TimelineError
from ._timeline import TimelineNavigator

__all__ = [
    "Navigator",
    "TimelineNavigator",
    "TimelineError",
    "ModelError",
    "RecordError",
    "OA_WORDS",
    "SAMPLE_EPOCH",
    "SAMPLE_IMC",
    "SAMPLE_SCAN_REFERENCE",
    "SAMPLE_TIME",
    "check_record",
    "dask_ll_to_lp",
    "dask_lp_to_ll",
    "describe_word",
    "format_binary_record",
    "format_text_record",
    "is_integer_word",
    "is_unread_word",
    "parse_binary_record",
    "parse_text_record",
    "read_record",
    "sample_record",
    "write_record",
]

#: The version of the package and of the library it is built with.
__version__ = _geonav.VERSION

#: Words of an orbit-and-attitude record.
OA_WORDS = _geonav.OA_WORDS

ModelError.__module__ = RecordError.__module__ = TimelineError.__module__ = "geonav"
ModelError.__doc__ = (
    "A navigation model that cannot be built: it comes out non-finite for the "
    "requested time (a corrupt record, or a time far outside the record's range). "
    "The message names the time and the value at fault. A subclass of ValueError."
)
RecordError.__doc__ = (
    "A record whose content cannot be used: the message names the source (file "
    "or given name) and the word or line at fault. A subclass of ValueError."
)


def _words(words, what="record"):
    """The record array WORDS, checked for its dtype and shape, as a C-contiguous
    uint32 array (not copied when it already is one)."""
    a = _np.asarray(words)
    if a.dtype != _np.uint32:
        raise TypeError(
            f"{what} must be a numpy uint32 array of {OA_WORDS} words, not an array of "
            f"dtype {a.dtype}"
        )
    if a.shape != (OA_WORDS,):
        raise ValueError(
            f"{what} must hold {OA_WORDS} words (shape ({OA_WORDS},)), not shape {a.shape}"
        )
    return _np.require(a, _np.uint32, ["C", "A"])


def sample_record():
    """The sample record: the test driver's built-in orbit-and-attitude record.

    Returns a new numpy array of 336 uint32 words, word 1 at index 0. Use it
    with :data:`SAMPLE_TIME`, :data:`SAMPLE_EPOCH`, :data:`SAMPLE_IMC` and
    :data:`SAMPLE_SCAN_REFERENCE` (or :meth:`Navigator.sample`).
    """
    return _geonav.sample_record()


def read_record(path, format="auto", byte_order="auto"):
    """Reads and checks the orbit-and-attitude record in the file PATH.

    format: "binary" (exactly 1344 bytes, 336 words of 32 bits), "text" (one
    word per line; integer words with the suffix i, as in ``15i``; ``#``
    comments; ``0x...`` raw bits for the words no routine reads) or "auto"
    (binary when the file holds bytes that cannot occur in text, text
    otherwise).
    byte_order: of a binary record, "native", "big", "little" or "auto"
    (decided from the words; a record that reads plausibly in neither order,
    or in both, is refused).

    Returns a numpy array of 336 uint32 words, word 1 at index 0. Raises
    OSError (FileNotFoundError, PermissionError, ...) when the file cannot be
    opened or read, RecordError (a ValueError) naming the file and the word or
    line at fault when its content is not a valid record.
    """
    return _geonav.read_record(_os.fspath(path), format, byte_order)


def write_record(path, words, format="text", byte_order="native"):
    """Writes the record WORDS (336 uint32 words) to the file PATH.

    format: "text" (one word per line with its number and meaning as a
    comment; read back bit for bit) or "binary" (1344 bytes in BYTE_ORDER:
    "native", "big" or "little"). The file is written through a temporary file
    in the same directory and renamed into place, so an existing file is
    replaced whole or not at all. Raises OSError when it cannot be written,
    and RecordError, with read_record's message, for a record that
    read_record would refuse (a series count beyond its block, a word the
    navigation reads that is not finite).
    """
    _geonav.write_record(_os.fspath(path), _words(words), format, byte_order)


def parse_text_record(text, name="<text>"):
    """Decodes and checks a record in the text form (see :func:`read_record`).

    NAME names the source in error messages. Returns 336 uint32 words; raises
    RecordError naming NAME and the line and word at fault.
    """
    if not isinstance(text, str):
        raise TypeError(f"text must be a str, not {type(text).__name__}")
    return _geonav.parse_text_record(text, name)


def parse_binary_record(data, name="<bytes>", byte_order="auto"):
    """Decodes and checks a record in the binary form: exactly 1344 bytes.

    byte_order: "native", "big", "little" or "auto" (see :func:`read_record`).
    NAME names the source in error messages. Returns 336 uint32 words; raises
    RecordError.
    """
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"data must be bytes, not {type(data).__name__}")
    return _geonav.parse_binary_record(bytes(data), name, byte_order)


def check_record(words, name="record"):
    """Checks a record in memory: the series counts fit their blocks and every
    real word that the library reads is a finite number.

    Returns None; raises RecordError naming NAME and the word at fault, or
    TypeError / ValueError when WORDS is not an array of 336 uint32 words.
    """
    _geonav.check_record(_words(words), name)


def format_text_record(words):
    """The text form of the record WORDS, as a str: one word per line with its
    number and meaning as a comment. :func:`parse_text_record` reads it back
    bit for bit."""
    return _geonav.format_text_record(_words(words))


def format_binary_record(words, byte_order="native"):
    """The binary form of the record WORDS: 1344 bytes in BYTE_ORDER
    ("native", "big" or "little")."""
    return _geonav.format_binary_record(_words(words), byte_order)


def describe_word(n):
    """What word N (1 to 336) of a record holds, in words a user can look up,
    for instance "reference longitude"."""
    return _geonav.describe_word(_word_number(n))


def is_integer_word(n):
    """True when word N (1 to 336) holds a 32-bit integer (a count, multiple or
    power of an attitude series block), False for a single."""
    return _geonav.is_integer_word(_word_number(n))


def is_unread_word(n):
    """True when no navigation routine reads word N (1 to 336)."""
    return _geonav.is_unread_word(_word_number(n))


def _word_number(n):
    import operator

    try:
        k = operator.index(n)
    except TypeError:
        raise TypeError(f"a word number is an integer, not {type(n).__name__}") from None
    if not 1 <= k <= OA_WORDS:
        raise ValueError(f"word numbers run from 1 to {OA_WORDS}, not {k}")
    return k
