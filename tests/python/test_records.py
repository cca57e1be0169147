"""Records: reading the two file forms, writing them back, the sample, and
the errors of each kind with the library's message."""
import pathlib

import numpy as np
import pytest

import geonav
from conftest import RECORD_BIN, RECORD_TXT


def test_text_and_binary_files_hold_the_same_record():
    text = geonav.read_record(RECORD_TXT)
    assert text.dtype == np.uint32 and text.shape == (336,)
    assert text[0] == 0x47454F4E  # word 1, as the file writes its bits
    for fmt in ("auto", "binary"):
        np.testing.assert_array_equal(geonav.read_record(str(RECORD_BIN), format=fmt), text)
    np.testing.assert_array_equal(geonav.read_record(RECORD_TXT, format="text"), text)


@pytest.mark.parametrize("form,order", [("text", "native"), ("binary", "native"),
                                        ("binary", "big"), ("binary", "little")])
def test_write_and_read_back(tmp_path, form, order):
    rec = geonav.sample_record()
    path = tmp_path / "rec"
    geonav.write_record(path, rec, format=form, byte_order=order)
    read_order = "auto" if form == "text" else order
    np.testing.assert_array_equal(geonav.read_record(path, byte_order=read_order), rec)


def test_in_memory_forms_round_trip():
    rec = geonav.sample_record()
    text = geonav.format_text_record(rec)
    np.testing.assert_array_equal(geonav.parse_text_record(text), rec)
    big = geonav.format_binary_record(rec, "big")
    assert len(big) == 1344 and big != geonav.format_binary_record(rec, "little")
    np.testing.assert_array_equal(geonav.parse_binary_record(big, byte_order="big"), rec)
    np.testing.assert_array_equal(geonav.parse_binary_record(big), rec)  # order told from words


def test_sample_record_is_a_fresh_copy():
    a = geonav.sample_record()
    a[4] = 0
    assert geonav.sample_record()[4] != 0


def test_word_descriptions():
    assert geonav.describe_word(5) == "reference longitude"
    assert geonav.is_integer_word(65) and not geonav.is_integer_word(64)
    assert geonav.is_unread_word(1) and not geonav.is_unread_word(5)
    with pytest.raises(ValueError, match="word numbers run from 1 to 336, not 337"):
        geonav.describe_word(337)


def text_with(word, token):
    """The sample's text form with WORD written as TOKEN."""
    lines = geonav.format_text_record(geonav.sample_record()).splitlines()
    k = [i for i, s in enumerate(lines) if s and not s.startswith("#")][word - 1]
    lines[k] = token
    return "\n".join(lines) + "\n"


def record_with(word, value):
    rec = geonav.sample_record()
    rec[word - 1] = value
    return rec


@pytest.mark.parametrize("call,exc,message", [
    (lambda: geonav.parse_text_record(text_with(6, "84.0x6"), "my.txt"), geonav.RecordError,
     r"my.txt:\d+: word 6 \(.*\): malformed real '84.0x6'"),
    (lambda: geonav.parse_text_record(text_with(65, "15.0"), "my.txt"), geonav.RecordError,
     r"word 65 .*integer word"),
    (lambda: geonav.parse_text_record("1.0\n", "short"), geonav.RecordError,
     r"short: record ends after 1 words; word 2"),
    (lambda: geonav.parse_binary_record(b"\0" * 1000, "b"), geonav.RecordError,
     r"b: a binary record is exactly 1344 bytes .* not 1000"),
    (lambda: geonav.check_record(record_with(65, 16), "r"), geonav.RecordError,
     r"r: word 65 .*16 harmonics exceed the block's room of 15"),
    (lambda: geonav.check_record(record_with(6, 0x7FC00000), "r"), geonav.RecordError,
     r"r: word 6 .*holds 0x7fc00000, which is not a finite number"),
    (lambda: geonav.check_record(np.zeros(336, np.float32)), TypeError,
     r"numpy uint32 array of 336 words, not an array of dtype float32"),
    (lambda: geonav.check_record(np.zeros(335, np.uint32)), ValueError,
     r"must hold 336 words \(shape \(336,\)\), not shape \(335,\)"),
    (lambda: geonav.read_record(RECORD_TXT, format="xml"), ValueError,
     r"format must be auto, binary or text, not 'xml'"),
    (lambda: geonav.read_record(RECORD_BIN, byte_order="middle"), ValueError,
     r"byte_order must be .* not 'middle'"),
    (lambda: geonav.write_record("/nonexistent/never.rec", geonav.sample_record(), format="auto"), ValueError,
     r"format must be binary or text for writing, not 'auto'"),
    (lambda: geonav.write_record("/nonexistent/never.rec", geonav.sample_record(), format="xml"), ValueError,
     r"format must be auto, binary or text, not 'xml'"),
    (lambda: geonav.parse_text_record(b"1.0"), TypeError, r"text must be a str"),
])
def test_bad_records(call, exc, message):
    with pytest.raises(exc, match=message):
        call()


def test_record_errors_are_value_errors():
    assert issubclass(geonav.RecordError, ValueError)
    assert issubclass(geonav.ModelError, ValueError)


def test_file_errors_are_os_errors_with_the_library_message(tmp_path):
    missing = tmp_path / "none.rec"
    with pytest.raises(FileNotFoundError, match=f"{missing}: cannot open: No such file"):
        geonav.read_record(missing)
    with pytest.raises(IsADirectoryError, match="cannot read"):
        geonav.read_record(tmp_path)
    with pytest.raises(FileNotFoundError, match="cannot create"):
        geonav.write_record(tmp_path / "no" / "dir.rec", geonav.sample_record())
    bad = tmp_path / "bad.txt"
    bad.write_text(text_with(7, "abc"))
    with pytest.raises(geonav.RecordError, match=f"{bad}:\\d+: word 7"):
        geonav.read_record(bad)


def test_failed_write_keeps_the_existing_file(tmp_path):
    path = tmp_path / "rec.txt"
    geonav.write_record(path, geonav.sample_record())
    before = path.read_bytes()
    with pytest.raises(TypeError):
        geonav.write_record(path, np.zeros(336, np.int32))
    with pytest.raises(ValueError):
        geonav.write_record(path, geonav.sample_record(), format="auto")
    assert path.read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["rec.txt"]


@pytest.mark.parametrize("form", ["text", "binary"])
def test_a_record_the_reader_refuses_is_not_written(tmp_path, form):
    path = tmp_path / "rec"
    path.write_bytes(b"old")
    rec = geonav.sample_record()
    rec[4] = 0x7FC00000  # word 5, the reference longitude, NaN
    with pytest.raises(geonav.RecordError,
                       match=f"^{path}: word 5 \\(reference longitude\\): holds 0x7fc00000, "
                             "which is not a finite number$"):
        geonav.write_record(path, rec, format=form)
    assert path.read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["rec"]
