#!/usr/bin/env python3
"""Reference of the title's data archive, for the edited-data tests: written from the archive's description alone
(standard library only), so the program's codec and team-name editor are checked against a second reading of the
same rules rather than against themselves.

usage:
  cfs_ref.py compress IN OUT                 pack IN (the position lists kept in one map, as described)
  cfs_ref.py decompress IN OUT SIZE          unpack all of IN to SIZE bytes
  cfs_ref.py encode NAME WIDTH               the game's codes of NAME (UTF-8), as hexadecimal
  cfs_ref.py archive OUT [options]           a synthetic FOOTBALL.CFS (see Fixture below)
  cfs_ref.py clubs OUT [--count N]           a club-name file for the fixture's clubs (or N generated ones)
  cfs_ref.py changed ARCHIVE CLUBS OUT [--positions FILE]
                                             the changed blocks of ARCHIVE with the clubs of CLUBS (JSON); prints
                                             "fresh=K assignment=I"; FILE gets the block numbers, one a line
A failure prints "cfs_ref: " and the message on standard error and exits 1.
"""
import argparse
import json
import struct
import sys

BLOCK = 2048
TOKENS = 2046


class RefError(Exception):
    pass


def fail(message):
    raise RefError(message)


# ---- Codec ---------------------------------------------------------------------------------------------------------

def decompress(data, packed, unpacked):
    out = bytearray()
    if unpacked == 0:
        return bytes(out)
    b = 0
    while True:
        start = b * BLOCK
        if start >= packed:
            fail("FOOTBALL.CFS: data ends early")
        limit = min(start + TOKENS, packed)
        p = start
        while p < limit and len(out) < unpacked:
            t = data[p]
            if t == 0:
                p += 1
            elif t <= 127:
                if p + 1 + t > limit:
                    fail("FOOTBALL.CFS: literal past byte 2046")
                out += data[p + 1:p + 1 + t]
                p += 1 + t
            else:
                if p + 3 > limit:
                    fail("FOOTBALL.CFS: reference past byte 2046")
                d = data[p + 1] | data[p + 2] << 8
                if d == 0 or d > len(out):
                    fail("FOOTBALL.CFS: bad back reference")
                for _ in range(256 - t):
                    out.append(out[len(out) - d])
                p += 3
        if len(out) >= unpacked:
            return bytes(out[:unpacked])
        b += 1


def compress(data):
    n = len(data)
    index = {}  # 24-bit key -> positions in increasing order
    out = bytearray()
    pending = bytearray()

    def key(q):
        return data[q] | data[q + 1] << 8 | data[q + 2] << 16

    def add(q):
        if n - q >= 3:
            index.setdefault(key(q), []).append(q)

    def remove(q):
        if n - q >= 3:
            index[key(q)].pop()

    def common_prefix(c, q, limit):
        # The number of equal bytes from c and q, at most `limit`: byte by byte for short matches, then by halving
        # (slices compare fast).
        length = 0
        while length < limit and length < 8:
            if data[c + length] != data[q + length]:
                return length
            length += 1
        if data[c:c + limit] == data[q:q + limit]:
            return limit
        lo, hi = length, limit - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if data[c:c + mid] == data[q:q + mid]:
                lo = mid
            else:
                hi = mid - 1
        return lo

    def search(q, limit):
        if n - q < 3 or key(q) not in index:
            return 0, 0
        best, dist = 0, 0
        for c in reversed(index[key(q)][-512:]):
            if q - c > 65535:
                break
            length = common_prefix(c, q, limit)
            if length > best:
                best, dist = length, q - c
                if length == limit:
                    break
        return best, dist

    def room():
        r = TOKENS - len(out) % BLOCK
        return r if r > 0 else 0

    def fill():
        if len(out) % BLOCK:
            out.extend(bytes(BLOCK - len(out) % BLOCK))

    def flush():
        while pending:
            if room() <= 1:
                fill()
            k = min(len(pending), 127, room() - 1)
            out.append(k)
            out.extend(pending[:k])
            del pending[:k]

    def literal(q):
        pending.append(data[q])
        add(q)
        if len(pending) == 127:
            flush()

    q = 0
    while q < n:
        length, dist = search(q, min(128, n - q))
        if length < 3:
            literal(q)
            q += 1
            continue
        if length <= 127:
            add(q)
            ahead = search(q + 1, min(128, n - q - 1))[0] if n - q >= 4 else 0
            remove(q)
            if ahead > length + 1:
                literal(q)
                q += 1
                continue
        flush()
        if room() <= 2:
            fill()
        out.append(256 - length)
        out.extend(struct.pack("<H", dist))
        for p in range(q, q + length):
            add(p)
        q += length
    flush()
    result = bytes(out)
    if decompress(result, len(result), n) != data:
        fail("internal LZ round-trip error")
    return result


# ---- Archive -------------------------------------------------------------------------------------------------------

class Entry:
    def __init__(self, index, unpacked, packed, offset, name):
        self.index, self.unpacked, self.packed, self.offset, self.name = index, unpacked, packed, offset, name


def lower(name):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in name)


def parse(archive):
    if len(archive) < 44 or archive[:4] != b"CFS ":
        fail("FOOTBALL.CFS: not a CFS archive")
    names_end, count, names_start = struct.unpack_from("<III", archive, 32)
    if 44 + 20 * count > len(archive) or names_end > len(archive):
        fail("FOOTBALL.CFS: not a CFS archive")
    entries = []
    for i in range(count):
        unpacked, packed, offset = struct.unpack_from("<III", archive, 44 + 20 * i)
        if offset + packed > len(archive):
            fail("FOOTBALL.CFS: not a CFS archive")
        entries.append(Entry(i, unpacked, packed, offset, ""))
    p = names_start
    for e in entries:
        end = p
        while end < names_end and archive[end] != 0:
            end += 1
        e.name = archive[p:end].decode("latin-1") if end > p else ""
        p = max(end, p) + 1
    by_name = {}
    for e in entries:
        by_name[lower(e.name)] = e
    return entries, by_name


def find(by_name, name):
    if name not in by_name:
        fail("FOOTBALL.CFS: missing " + name)
    return by_name[name]


def unpack_entry(archive, e):
    return decompress(archive[e.offset:e.offset + e.packed], e.packed, e.unpacked)


def trailers(buf, offset, length):
    for k in range(length // BLOCK):
        struct.pack_into("<H", buf, offset + k * BLOCK + TOKENS, (offset // BLOCK + k) & 0xFFFF)


def write_archive(items, order=None):
    """items: (name, content bytes, area blocks or None for the packed length rounded up, exact packed size or None).
    `order`: the table indices in the order their data is laid out (table order when None)."""
    names = b"".join(name.encode("latin-1") + b"\0" for name, _, _, _ in items)
    names_start = 44 + 20 * len(items)
    names_end = names_start + len(names)
    at = (names_end + BLOCK - 1) // BLOCK * BLOCK
    packed_forms = [compress(content) for _, content, _, _ in items]
    placed = [None] * len(items)
    for i in order if order is not None else range(len(items)):
        _, content, blocks, exact = items[i]
        packed = packed_forms[i]
        area_blocks = blocks if blocks is not None else (len(packed) + BLOCK - 1) // BLOCK
        if len(packed) > area_blocks * BLOCK:
            fail("fixture: %s needs more blocks" % items[i][0])
        size = exact if exact is not None else area_blocks * BLOCK
        placed[i] = (at, size, packed)
        at += area_blocks * BLOCK
    buf = bytearray(at)
    buf[:4] = b"CFS "
    buf[4:32] = bytes(range(4, 32))  # kept as they are, whatever they mean
    struct.pack_into("<III", buf, 32, names_end, len(items), names_start)
    for i, (name, content, _, _) in enumerate(items):
        offset, size, packed = placed[i]
        struct.pack_into("<III", buf, 44 + 20 * i, len(content), size, offset)
        buf[44 + 20 * i + 12:44 + 20 * i + 20] = bytes((i * 8 + j) & 0xFF for j in range(8))
        buf[offset:offset + len(packed)] = packed
        trailers(buf, offset, size)
    buf[names_start:names_end] = names
    return bytes(buf)


# ---- Names ---------------------------------------------------------------------------------------------------------

ALLOWED = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .'-()/&"
ENC = {0xC0: 0x60, 0xC1: 0x61, 0xC2: 0x62, 0xC3: 0x63, 0xC4: 0x64, 0xC5: 0x65, 0xC6: 0x66,
       0xC7: 0x67, 0xC8: 0x68, 0xC9: 0x69, 0xCA: 0x6A, 0xCB: 0x6B, 0xCD: 0x6D, 0xCE: 0x6E,
       0xD3: 0x73, 0xD5: 0x75, 0xD6: 0x76, 0xD8: 0x77, 0xDA: 0x79, 0xDC: 0x7B, 0xD1: 0x71}
LANGUAGES = ["EN", "FR", "DE", "IT", "ES", "NL"]
LIST_LETTERS = {"EN": "e", "FR": "f", "DE": "g", "IT": "i", "ES": "s", "NL": "d"}
PRIORITY = ["EN", "DE", "FR", "IT", "ES", "NL"]


def code_points(text):
    b = text.encode("utf-8", "surrogatepass") if isinstance(text, str) else text
    out, i = [], 0
    while i < len(b):
        c = b[i]
        if c < 0x80:
            out.append(c)
            i += 1
        elif c & 0xE0 == 0xC0 and len(b) - i >= 2:
            out.append((c & 0x1F) << 6 | (b[i + 1] & 0x3F))
            i += 2
        elif 0xE0 <= c <= 0xEF and len(b) - i >= 3:
            out.append((c & 0x0F) << 12 | (b[i + 1] & 0x3F) << 6 | (b[i + 2] & 0x3F))
            i += 3
        else:
            fail("gorsk_vereinsnamen.json: invalid UTF-8")
    return out


def encode_name(name, width):
    codes = []
    for cp in code_points(name):
        if ord("a") <= cp <= ord("z") or (0xE0 <= cp <= 0xFE and cp != 0xF7):
            cp -= 0x20
        if cp in ENC:
            codes.append(ENC[cp])
        elif cp <= 0x7F and chr(cp) in ALLOWED:
            codes.append(cp)
        else:
            fail("character not supported by the game in: " + name)
    if len(codes) > width - 1:
        fail("name too long: " + name)
    return bytes(codes) + bytes(width - len(codes))


def read_clubs(path):
    """The club file through the standard JSON module; duplicate keys resolved as the file's rules say (the first
    for a club's fields, the last inside "neu")."""
    with open(path, "rb") as f:
        root = json.loads(f.read().decode("utf-8"), object_pairs_hook=lambda pairs: pairs)

    def first(pairs, key):
        for k, v in pairs if isinstance(pairs, list) else []:
            if k == key:
                return v
        return None

    teams = first(root, "teams")
    if not isinstance(teams, list) or (teams and isinstance(teams[0], tuple)):
        fail("gorsk_vereinsnamen.json: no teams")
    clubs = []
    for t in teams:
        nr, roh, neu, short = (first(t, k) for k in ("nr", "alt_en_roh", "neu", "kuerzel"))
        if nr is None or roh is None or neu is None or short is None:
            fail("gorsk_vereinsnamen.json: incomplete team")
        names = {}
        for k, v in neu if isinstance(neu, list) else []:
            names[k] = v if isinstance(v, str) else ""
        clubs.append({"nr": int(nr), "roh": roh.encode("latin-1"), "neu": names, "kuerzel": short})
    return clubs


def name_of(club, language):
    if language not in club["neu"]:
        fail("no %s name for team %d" % (language, club["nr"]))
    return club["neu"][language]


def changed_ranges(archive, clubs):
    by_nr, by_roh = {}, {}
    for c in clubs:
        by_nr[c["nr"]] = c
        by_roh[c["roh"]] = c
    entries, by_name = parse(archive)

    new = {}  # stored name -> content, packed in place
    for e in entries:
        low = lower(e.name)
        if not (low.startswith("stats\\") and "\\tm" in low and low.endswith(".dat")):
            continue
        tm = low.rfind("\\tm") + 3
        dat = len(low) - 4
        text = low[tm:dat] if tm <= dat else ""
        digits = text.lstrip(" \t\n\v\f\r")
        sign = 1
        if digits[:1] in ("+", "-"):
            sign = -1 if digits[0] == "-" else 1
            digits = digits[1:]
        count = len(digits) - len(digits.lstrip("0123456789"))
        if count == 0:
            fail("FOOTBALL.CFS: no team number in " + e.name)
        number = sign * int(digits[:count])
        if not -2 ** 31 <= number < 2 ** 31:
            fail("FOOTBALL.CFS: team number out of range in " + e.name)
        if number not in by_nr:
            continue
        club = by_nr[number]
        content = bytearray(unpack_entry(archive, e))
        if len(content) < 196:
            fail(e.name + " too short for team names")
        for j, lang in enumerate(LANGUAGES):
            content[32 * j:32 * j + 32] = encode_name(name_of(club, lang), 32)
        content[192:196] = encode_name(club["kuerzel"], 4)
        new[e.name] = bytes(content)

    lists = {}
    for lang in LANGUAGES:
        name = "text\\tnames_" + LIST_LETTERS[lang] + ".txt"
        e = find(by_name, name)
        content = bytearray(unpack_entry(archive, e))
        for club in clubs:
            if club["nr"] < 0 or 32 * club["nr"] + 32 > len(content):
                fail("team %d has no slot in %s" % (club["nr"], name))
            content[32 * club["nr"]:32 * club["nr"] + 32] = encode_name(name_of(club, lang), 32)
        lists[lang] = (e, bytes(content))

    names_e = find(by_name, "stats\\names.dat")
    snames_e = find(by_name, "stats\\snames.dat")
    names = bytearray(unpack_entry(archive, names_e))
    snames = bytearray(unpack_entry(archive, snames_e))
    if len(names) >= 192:
        for l in range(len(names) // 192):
            slot = names[192 * l:192 * l + 32]
            english = bytes(slot.split(b"\0")[0])
            if english in by_roh:
                club = by_roh[english]
                for j, lang in enumerate(LANGUAGES):
                    names[192 * l + 32 * j:192 * l + 32 * j + 32] = encode_name(name_of(club, lang), 32)
                if len(snames) >= 4 * l + 4:
                    snames[4 * l:4 * l + 4] = encode_name(club["kuerzel"], 4)
    new[names_e.name] = bytes(names)
    new[snames_e.name] = bytes(snames)

    out = bytearray(archive)
    for stored in sorted(new, key=lambda s: s.encode("latin-1")):
        e = find(by_name, lower(stored))
        packed = compress(new[stored])
        if len(packed) > e.packed:
            fail(stored + " does not fit packed")
        packed += bytes(e.packed - len(packed))
        out[e.offset:e.offset + e.packed] = packed
        trailers(out, e.offset, e.packed)

    vss = find(by_name, "text\\vssver.scc")
    cvss = find(by_name, "customt\\custeams\\vssver.scc")
    a_start, a_end = lists["NL"][0].offset, vss.offset + vss.packed
    b_start, b_end = cvss.offset, cvss.offset + cvss.packed
    a_end = max(a_start, a_end)
    kept = {id(lists[lang][0]) for lang in LANGUAGES} | {id(vss), id(cvss)}

    def overlaps(lo, hi):
        for e in entries:
            if id(e) not in kept and e.packed and e.offset < hi and e.offset + e.packed > lo:
                fail("list region overlaps " + e.name)

    overlaps(a_start, a_end)
    overlaps(b_start, b_end)
    out[a_start:a_end] = bytes(a_end - a_start)
    out[b_start:b_end] = bytes(b_end - b_start)

    def blocks(n):
        return (n + BLOCK - 1) // BLOCK

    def capacity(start, end):
        # Whole blocks only as far as the archive goes, a partial block inside the region counting as one.
        return min(blocks(end - start), (len(archive) - start) // BLOCK) if end > start else 0

    caps = [capacity(a_start, a_end), capacity(b_start, b_end)]
    fresh = [compress(lists[lang][1]) for lang in PRIORITY]
    as_read = [archive[lists[lang][0].offset:lists[lang][0].offset + lists[lang][0].packed] for lang in PRIORITY]
    chosen = None
    for k in range(6, -1, -1):
        for i in range(64):
            need = [0, 0]
            for j in range(6):
                need[i >> (5 - j) & 1] += blocks(len(fresh[j] if j < k else as_read[j]))
            if need[0] <= caps[0] and need[1] <= caps[1]:
                chosen = (k, i)
                break
        if chosen:
            break
    if not chosen:
        fail("team name lists do not fit")
    k, i = chosen
    free = [a_start, b_start]
    for j, lang in enumerate(PRIORITY):
        r = i >> (5 - j) & 1
        form = fresh[j] if j < k else as_read[j]
        form = form + bytes(blocks(len(form)) * BLOCK - len(form))
        at = free[r]
        out[at:at + len(form)] = form
        trailers(out, at, len(form))
        rec = 44 + 20 * lists[lang][0].index
        struct.pack_into("<II", out, rec + 4, len(form), at)
        free[r] += len(form)
    overlaps(a_end, max(a_end, free[0]))
    overlaps(b_end, max(b_end, free[1]))
    if len(out) != len(archive):
        fail("lists written past the archive's end")

    result, positions = bytearray(), []
    for b in range(blocks(len(archive))):
        lo, hi = b * BLOCK, min(len(archive), (b + 1) * BLOCK)
        if out[lo:hi] != archive[lo:hi]:
            result += out[lo:hi]
            positions.append(b)
    return bytes(result), positions, k, i


# ---- Fixture -------------------------------------------------------------------------------------------------------
# Table order: customt\custeams\vssver.scc, stats\names.dat, stats\snames.dat, stats\teams\tm12.dat, stats\TM2.dat,
# stats\tm1.dat, stats\tm7.dat, text\readme.txt, the six lists (d e f g i s), text\vssver.scc. Data follows in table
# order, each area on a block boundary, so region A is the six lists and text\vssver.scc, region B the first entry.

FIXTURE_CLUBS = [
    {"nr": 1, "alt_en_roh": "ALPHA FC", "kuerzel": "MUN",
     "neu": {"EN": "München", "FR": "Munich", "DE": "München", "IT": "Monaco", "ES": "Múnich", "NL": "München"}},
    {"nr": 2, "alt_en_roh": "BÉTA", "kuerzel": "BÉT",
     "neu": {"EN": "Beta Town", "FR": "Béta", "DE": "Beta Stadt", "IT": "Beta", "ES": "Beta", "NL": "Beta"}},
    {"nr": 12, "alt_en_roh": "NOBODY", "kuerzel": "TWL",
     "neu": {"EN": "Twelve", "FR": "Douze", "DE": "Zwölf", "IT": "Dodici", "ES": "Doce", "NL": "Twaalf"}},
    {"nr": 3, "alt_en_roh": "DELTA", "kuerzel": "DEL",
     "neu": {"EN": "Delta", "FR": "Delta", "DE": "Delta", "IT": "Delta", "ES": "Delta", "NL": "Delta"}},
]
RECORD_NAMES = [b"ALPHA FC", b"B\xc9TA", b"GAMMA", b"DELTA"]


def generated_clubs(count):
    """`count` clubs numbered 0 .. count-1 with 30-letter names that pack poorly (a fixed linear congruential
    sequence, so every run writes the same file)."""
    seed = 12345

    def letters():
        nonlocal seed
        out = ""
        for _ in range(30):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            out += chr(ord("A") + (seed >> 16) % 26)
        return out

    return [{"nr": n, "alt_en_roh": "GEN %d" % n, "kuerzel": "G%d" % (n % 100),
             "neu": {lang: letters() for lang in LANGUAGES}} for n in range(count)]


def fixture(args):
    slots = args.slots
    latin = lambda s: s.encode("latin-1")
    old = lambda text, width: latin(text)[:width - 1] + bytes(width - len(latin(text)[:width - 1]))
    def team_file(n, size, blank=False):
        slots = bytes(196) if blank else b"".join(old("%s OLD %d" % (lang, n), 32) for lang in LANGUAGES) + old("O%d" % n, 4)
        return (slots + bytes((i * 7 + n) & 0xFF for i in range(max(0, size - 196))))[:size]
    names = bytearray()
    for l, english in enumerate(RECORD_NAMES):
        names += english + bytes(32 - len(english))
        for lang in LANGUAGES[1:]:
            names += old("%s REC %d" % (lang, l), 32)
    snames = b"".join(old("S%d" % l, 4) for l in range(args.snames))
    lists = {lang: b"".join(old("%s TEAM %d" % (lang, n), 32) for n in range(slots)) for lang in LANGUAGES}
    team_size = 190 if args.short_team_file else 256
    items = [
        ("customt\\custeams\\vssver.scc", b"custom vss " * 40, args.slack_b, None),
        ("stats\\names.dat", bytes(names), None, None),
        ("stats\\snames.dat", snames, None, None),
        ("stats\\teams\\tm12.dat", team_file(12, 256), None, None),
        ("stats\\TM2.dat", team_file(2, team_size), None, None),
        ("stats\\tm1.dat", team_file(1, 256, args.tight), None, "tight" if args.tight else None),
        ("stats\\tm7.dat", team_file(7, 256), None, None),
        ("text\\readme.txt", b"readme " * 100, None, None),
    ]
    for letter in "defgis":
        lang = [k for k, v in LIST_LETTERS.items() if v == letter][0]
        items.append(("text\\tnames_%s.txt" % letter, lists[lang], None, None))
    items.append(("text\\vssver.scc", b"vss " * 30, args.slack_a, None))
    items = [(n, c, b, len(compress(c)) if e == "tight" else e) for n, c, b, e in items]
    if args.slack_b == 0:
        items[0] = (items[0][0], b"", 0, None)
    order = list(range(len(items)))
    if args.drop:
        index = [n for n, _, _, _ in items].index(args.drop)
        items.pop(index)
        order = list(range(len(items)))
        return write_archive(items, order)
    if args.intruder:  # readme's data between the lists of g and i
        order.remove(7)
        order.insert(order.index(12), 7)
    if args.d_after_vss:  # region A reversed: it starts after it ends
        order.remove(8)
        order.append(8)
    if args.short_end:  # text\vssver.scc's area ends 100 bytes into the archive's last block, and so does the archive
        name, content, _, _ = items[14]
        items[14] = (name, content, 1, 100)
    if args.d_last:  # the NL list's data after the others: region A then holds only it and text\vssver.scc
        order.remove(8)
        order.insert(order.index(14), 8)
    archive = write_archive(items, order)
    if args.short_end:
        entries, by_name = parse(archive)
        vss = find(by_name, "text\\vssver.scc")
        archive = archive[:vss.offset + vss.packed]
    return archive


def main():
    ap = argparse.ArgumentParser(description="Reference of the title's data archive")
    sub = ap.add_subparsers(dest="cmd", required=True)
    c = sub.add_parser("compress")
    c.add_argument("input")
    c.add_argument("output")
    d = sub.add_parser("decompress")
    d.add_argument("input")
    d.add_argument("output")
    d.add_argument("size", type=int)
    e = sub.add_parser("encode")
    e.add_argument("name")
    e.add_argument("width", type=int)
    a = sub.add_parser("archive")
    a.add_argument("output")
    a.add_argument("--slots", type=int, default=16, help="slots of each team-name list")
    a.add_argument("--slack-a", type=int, default=1, help="blocks of text\\vssver.scc")
    a.add_argument("--slack-b", type=int, default=1, help="blocks of customt\\custeams\\vssver.scc (0: empty)")
    a.add_argument("--snames", type=int, default=3, help="short-name slots of snames.dat")
    a.add_argument("--intruder", action="store_true", help="text\\readme.txt's data inside region A")
    a.add_argument("--drop", help="leave the entry of this name out")
    a.add_argument("--d-after-vss", action="store_true", help="text\\tnames_d.txt's data after text\\vssver.scc's")
    a.add_argument("--short-end", action="store_true", help="the archive ends 100 bytes into text\\vssver.scc's area")
    a.add_argument("--d-last", action="store_true", help="text\\tnames_d.txt's data after the other lists")
    a.add_argument("--tight", action="store_true", help="stats\\tm1.dat with empty name slots and a packed size of exactly its packed bytes")
    a.add_argument("--short-team-file", action="store_true", help="stats\\TM2.dat of 190 bytes")
    k = sub.add_parser("clubs")
    k.add_argument("output")
    k.add_argument("--count", type=int, default=0, help="generated clubs 0 .. N-1 instead of the fixture's")
    g = sub.add_parser("changed")
    g.add_argument("archive")
    g.add_argument("clubs")
    g.add_argument("output")
    g.add_argument("--positions")
    args = ap.parse_args()
    try:
        if args.cmd == "compress":
            with open(args.input, "rb") as f:
                data = f.read()
            with open(args.output, "wb") as f:
                f.write(compress(data))
        elif args.cmd == "decompress":
            with open(args.input, "rb") as f:
                data = f.read()
            with open(args.output, "wb") as f:
                f.write(decompress(data, len(data), args.size))
        elif args.cmd == "encode":
            print(encode_name(args.name, args.width).hex())
        elif args.cmd == "archive":
            with open(args.output, "wb") as f:
                f.write(fixture(args))
        elif args.cmd == "clubs":
            clubs = generated_clubs(args.count) if args.count else FIXTURE_CLUBS
            with open(args.output, "w", encoding="utf-8") as f:
                json.dump({"teams": clubs}, f, ensure_ascii=False, indent=1)
        elif args.cmd == "changed":
            with open(args.archive, "rb") as f:
                archive = f.read()
            result, positions, k, i = changed_ranges(archive, read_clubs(args.clubs))
            with open(args.output, "wb") as f:
                f.write(result)
            if args.positions:
                with open(args.positions, "w") as f:
                    f.write("".join("%d\n" % p for p in positions))
            print("fresh=%d assignment=%d" % (k, i))
    except RefError as err:
        print("cfs_ref: %s" % err, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
