"""Building VDA-FS text for the tests: 80-column records with sequence numbers."""

import os
import pathlib

SOURCE_DIR = pathlib.Path(os.environ.get("VDA_SOURCE_DIR") or pathlib.Path(__file__).resolve().parents[2])
EXAMPLES = SOURCE_DIR / "examples"


def record(text, sequence):
    """One record: the text padded to 72 columns, then the sequence number in 8."""
    return f"{text[:72]:<72}{sequence:8d}\n"


def records(*texts, first=1):
    return "".join(record(text, first + i) for i, text in enumerate(texts))


HEADER = ("HDR = HEADER / 1", "VDAFS VERSION      : 2.0")


def vda_text(*statements, end=True):
    """A file: a one-record header, the statements' records, END."""
    return records(*HEADER, *statements, *(("HDR = END",) if end else ()))
