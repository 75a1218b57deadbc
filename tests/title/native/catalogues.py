#!/usr/bin/env python3
"""Writes the native-text catalogue cases into the folder given as the only argument, one <case>.json each, as a
tool of the standard library writes them: json.dumps with its ASCII escapes (\\u escapes, surrogate pairs above the
Basic Multilingual Plane). Run by native_text_test.cpp."""
import hashlib
import json
import os
import sys

LIMIT = 8 * 1024 * 1024


def digest(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def entry(id_, original, translation, **extra):
    e = {"id": id_, "original": original, "translation": translation, "source_sha256": digest(original)}
    e.update(extra)
    return e


def catalogue(entries, schema=1, language="en", **extra):
    c = {"schema": schema, "language": language, "entries": entries}
    c.update(extra)
    return c


GOOD = [
    entry("title.start", "\u30b9\u30bf\u30fc\u30c8", "Start", note="other keys are ignored"),
    entry("title.smile", "\U0001F600 \u00e9t\u00e9", "Caf\u00e9 \U0001F600"),
    entry("title.blank", "\u7a7a", ""),
]


def padded(obj, size):
    text = json.dumps(obj)
    return text + " " * (size - len(text))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    cases = {
        "good": json.dumps(catalogue(GOOD)),
        "exact-limit": padded(catalogue(GOOD), LIMIT),
        "over-limit": padded(catalogue(GOOD), LIMIT + 1),
        "schema-2": json.dumps(catalogue(GOOD, schema=2)),
        "schema-text": json.dumps(catalogue(GOOD, schema="1")),
        "language-de": json.dumps(catalogue(GOOD, language="de")),
        "language-empty": json.dumps(catalogue(GOOD, language="")),
        "entries-object": json.dumps({"schema": 1, "language": "en", "entries": {}}),
        "root-array": json.dumps([catalogue(GOOD)]),
        "id-160": json.dumps(catalogue([entry("i" * 160, "a", "b")])),
        "id-161": json.dumps(catalogue([entry("i" * 161, "a", "b")])),
        "id-empty": json.dumps(catalogue([entry("", "a", "b")])),
        "id-repeated": json.dumps(catalogue([entry("twice", "a", "b"), entry("twice", "c", "d")])),
        "no-translation": json.dumps(catalogue([{"id": "bare", "original": "a", "source_sha256": digest("a")}])),
        "translation-number": json.dumps(catalogue([entry("num", "a", 5)])),
        "original-empty": json.dumps(catalogue([entry("empty", "", "b")])),
        "entry-string": json.dumps(catalogue(["just text"])),
        "digest-upper": json.dumps(catalogue([dict(entry("up", "a", "b"), source_sha256=digest("a").upper())])),
        "digest-short": json.dumps(catalogue([dict(entry("short", "a", "b"), source_sha256=digest("a")[:63])])),
        "translation-nul": json.dumps(catalogue([entry("nul", "a", "x\u0000y")])),
        "original-nul": json.dumps(catalogue([entry("nul0", "\u0000", "y")])),
        "not-json": '{"schema": 1, "language": "en", "entries": [',
    }
    for name, text in cases.items():
        with open(os.path.join(out, name + ".json"), "w", encoding="ascii", newline="") as f:
            f.write(text)


if __name__ == "__main__":
    main()
