#!/usr/bin/env python3
"""Masters a folder into a console disc image: one cue sheet and one .bin of raw 2352-byte sectors.

usage: mkdisc.py FOLDER --out NAME [--volume ID] [--region R] [--audio FILE.wav]... [--mode2 PATH]...

Writes NAME.bin and NAME.cue (a trailing .bin or .cue on NAME is dropped). Track 1 is a Mode 2 Form 1 data track
holding an ISO9660 file system of FOLDER: the files of the root and of directories one level below it, every name
an 8.3 name of d-characters (A-Z, 0-9, _), and a SYSTEM.CNF in the root, whose data comes first on the disc. Each
--audio file (16-bit stereo PCM at 44100 Hz) becomes a CD-DA track after the data track, in the order given, behind
a 2-second pregap. Each --mode2 file (its path in FOLDER, as "MOVIE.STR" or "DATA/X.STR") holds whole Mode 2 sectors
of 2336 bytes (the 8-byte subheader, then 2328 bytes): one with the Form 2 bit (0x20) in its submode byte becomes a
Form 2 sector of the first 2324 of them, as interleaved XA-ADPCM audio is mastered, any other a Form 1 sector of the
first 2048; the file system gives it 2048 bytes a sector. --region (NTSC-U, PAL or NTSC-J) writes the licence text of
that region into sector 4 of the system area, where a console disc carries it; without it the system area stays
zero. The output depends on the input bytes and names alone (sorted, fixed dates), so equal folders give equal
images.

Bad input (a name outside 8.3 d-characters, a deeper directory, no SYSTEM.CNF, another WAV format, a disc over 74
minutes) prints one line "mkdisc: error: ...", exits 1 and writes nothing; a failed write leaves earlier NAME.bin
and NAME.cue as they were.
"""
import argparse
import operator
import os
import re
import struct
import sys
import wave

USER = 2048
RAW = 2352
PREGAP_SECTORS = 150                # 2 seconds of CD time
MAX_SECTORS = 74 * 60 * 75          # 74 minutes
FIXED_DATE = (1999, 1, 1, 0, 0, 0)  # every date on the disc: the image must not depend on when it was made
SYSTEM_ID = "PLAYSTATION"

SUBMODE_DATA = 0x08                 # Form 1 data
SUBMODE_LAST = 0x89                 # data, end of record, end of file: the last sector of a file

NAME_RE = re.compile(r"^[A-Z0-9_]{1,8}(\.[A-Z0-9_]{0,3})?$")
DIR_RE = re.compile(r"^[A-Z0-9_]{1,8}$")
VOLUME_RE = re.compile(r"^[A-Z0-9_]{0,32}$")
# The system area's licence text (sector 4) by region, spaced as console discs carry it.
LICENCE = {
    "NTSC-U": b"          Licensed  by          Sony Computer Entertainment Amer  ica ",
    "PAL": b"          Licensed  by          Sony Computer Entertainment Euro pe   ",
    "NTSC-J": b"          Licensed  by          Sony Computer Entertainment Inc.",
}


class InputError(Exception):
    """Bad input: reported as one line, nothing written."""


# ---- EDC and ECC of a Mode 2 Form 1 sector -----------------------------------------------------------------------
# EDC: the CD-ROM's 32-bit CRC, P(x) = (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), processed least significant bit
# first with no initial or final inversion. ECC: the two Reed-Solomon product codes over GF(2^8) with the field
# polynomial x^8 + x^4 + x^3 + x^2 + 1, computed over bytes 12-2075 taken as 1032 little-endian words (two byte
# planes), with the 4 header bytes counted as zero in Mode 2. P codewords are the 43 columns of the 24 x 43 word
# matrix (26 words with the two P parity rows); Q codewords are its 26 diagonals (45 words with the two Q parities).
# In each codeword b_0..b_{n-1} the parities make sum(b_i) = 0 and sum(alpha^(n-1-i) b_i) = 0.

def _edc_table():
    t = []
    for i in range(256):
        v = i
        for _ in range(8):
            v = (v >> 1) ^ (0xD8018001 if v & 1 else 0)
        t.append(v)
    return t


EDC_TABLE = _edc_table()
GF_MUL2 = bytes(((i << 1) ^ (0x11D if i & 0x80 else 0)) & 0xFF for i in range(256))  # x * alpha
_inv = [0] * 256
for _i in range(256):
    _inv[_i ^ GF_MUL2[_i]] = _i                                                     # x / (1 + alpha)
GF_DIV_1A = bytes(_inv)

P_ROWS, P_BYTES = 24, 86            # 24 data rows of 43 words (86 bytes, both planes)
Q_STEPS, Q_BYTES = 43, 52           # 43 data words along each of 26 diagonals (52 bytes, both planes)
Q_WORDS = 1118                      # the 26 x 43 word matrix with the P parity rows


def _q_gathers():
    # Byte index (from byte 12) of word (44 * m + 43 * d) mod 1118 for diagonal d, plane p, at step m.
    g = []
    for m in range(Q_STEPS):
        idx = []
        for d in range(26):
            w = (44 * m + 43 * d) % Q_WORDS
            idx += [2 * w, 2 * w + 1]
        g.append(operator.itemgetter(*idx))
    return g


Q_GATHERS = _q_gathers()


def edc(data):
    v = 0
    t = EDC_TABLE
    for b in data:
        v = (v >> 8) ^ t[(v ^ b) & 0xFF]
    return v


def _parity(rows, width):
    """The two parity rows of `width` parallel codewords whose data symbols arrive row by row (bytes objects)."""
    a = 0
    b = 0
    for row in rows:
        r = int.from_bytes(row, "little")
        a = int.from_bytes((a ^ r).to_bytes(width, "little").translate(GF_MUL2), "little")
        b ^= r
    # a = alpha * sum(alpha^(k-1-i) d_i); first parity (A + B) / (1 + alpha) with A = alpha * a, second = first + B.
    a = int.from_bytes(a.to_bytes(width, "little").translate(GF_MUL2), "little")
    p0 = (a ^ b).to_bytes(width, "little").translate(GF_DIV_1A)
    p1 = (int.from_bytes(p0, "little") ^ b).to_bytes(width, "little")
    return p0, p1


def sector_header(lba):
    m, s, f = msf(lba + 150)
    return b"\x00" + b"\xff" * 10 + b"\x00" + bytes((bcd(m), bcd(s), bcd(f), 2))


def mode2_form1_sector(lba, user, submode, sub=None):
    """The 2352 bytes of data sector `lba` carrying the 2048 bytes `user` (subheader `sub`, else file 0, channel 0
    and `submode`)."""
    assert len(user) == USER
    sub = sub or bytes((0, 0, submode, 0)) * 2
    body = sub + user
    edc_bytes = struct.pack("<I", edc(body))
    ecc_src = b"\0\0\0\0" + body + edc_bytes                        # 2064 bytes from byte 12, header as zero
    p0, p1 = _parity([ecc_src[r * P_BYTES:(r + 1) * P_BYTES] for r in range(P_ROWS)], P_BYTES)
    pq = ecc_src + p0 + p1                                          # 2236 bytes
    q0, q1 = _parity([bytes(g(pq)) for g in Q_GATHERS], Q_BYTES)
    return sector_header(lba) + body + edc_bytes + p0 + p1 + q0 + q1


FORM2_USER = 2324
MODE2_UNIT = 2336                   # a --mode2 file's sector: subheader and 2328 bytes


def mode2_form2_sector(lba, sub, user):
    """Sector `lba` in Form 2: the subheader `sub`, 2324 bytes `user` and the EDC over both (no ECC)."""
    assert len(sub) == 8 and len(user) == FORM2_USER
    body = sub + user
    return sector_header(lba) + body + struct.pack("<I", edc(body))


def msf(sectors):
    return sectors // 4500, sectors // 75 % 60, sectors % 75


def bcd(v):
    return (v // 10) << 4 | v % 10


# ---- the input tree -----------------------------------------------------------------------------------------------

class Entry:
    def __init__(self, name, path, is_dir):
        self.name = name              # as stored on disc, without ";1"
        self.path = path              # host path
        self.is_dir = is_dir
        self.size = 0
        self.lba = 0
        self.children = []            # directories: sorted entries
        self.number = 0               # directories: path table number
        self.shown = name             # its path in the folder
        self.units = 0                # --mode2 files: the sectors it holds whole


def sort_key(name):
    # ISO9660 order: by name, then by extension.
    base, _, ext = name.partition(".")
    return (base, ext)


def scan(folder, mode2=()):
    if not os.path.isdir(folder):
        raise InputError(f"{folder}: not a folder")
    root = Entry("", folder, True)
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            if not DIR_RE.match(name):
                raise InputError(f"{name}: a directory name must be 1-8 d-characters (A-Z, 0-9, _)")
            d = Entry(name, path, True)
            for sub in sorted(os.listdir(path)):
                sub_path = os.path.join(path, sub)
                if os.path.isdir(sub_path):
                    raise InputError(f"{name}/{sub}: directories nest only one level below the root")
                d.children.append(file_entry(f"{name}/{sub}", sub, sub_path))
            d.children.sort(key=lambda e: sort_key(e.name))
            root.children.append(d)
        else:
            root.children.append(file_entry(name, name, path))
    if not any(e.name == "SYSTEM.CNF" and not e.is_dir for e in root.children):
        raise InputError(f"{folder}: no SYSTEM.CNF in the root")
    root.children.sort(key=lambda e: sort_key(e.name))
    files = {e.shown: e for e in walk_files(root)}
    for path in mode2:
        e = files.get(path)
        if e is None:
            raise InputError(f"--mode2 {path}: no such file in {folder}")
        if e.size == 0 or e.size % MODE2_UNIT:
            raise InputError(f"--mode2 {path}: {e.size} bytes are not whole sectors of {MODE2_UNIT} bytes")
        e.units = e.size // MODE2_UNIT
        e.size = e.units * USER
    return root


def walk_files(root):
    for e in root.children:
        if e.is_dir:
            yield from e.children
        else:
            yield e


def file_entry(shown, name, path):
    if not NAME_RE.match(name):
        raise InputError(f"{shown}: not an 8.3 name of d-characters (A-Z, 0-9, _)")
    if not os.path.isfile(path):
        raise InputError(f"{shown}: not a regular file")
    e = Entry(name, path, False)
    e.shown = shown
    e.size = os.path.getsize(path)
    if e.size > MAX_SECTORS * USER:
        raise InputError(f"{shown}: {e.size} bytes do not fit on a 74-minute disc")
    return e


def read_wav(path):
    try:
        with wave.open(path, "rb") as w:
            fmt = (w.getsampwidth(), w.getnchannels(), w.getframerate())
            frames = w.getnframes()
    except (wave.Error, EOFError) as e:
        raise InputError(f"{path}: not a PCM WAV file ({e})")
    except OSError as e:
        raise InputError(f"{path}: {e.strerror or e}")
    if fmt != (2, 2, 44100):
        raise InputError(f"{path}: {fmt[0] * 8}-bit, {fmt[1]} channel(s), {fmt[2]} Hz; a CD audio track needs "
                         "16-bit stereo at 44100 Hz")
    if frames == 0:
        raise InputError(f"{path}: no samples")
    return frames


# ---- ISO9660 structures -------------------------------------------------------------------------------------------

def both16(v):
    return struct.pack("<H", v) + struct.pack(">H", v)


def both32(v):
    return struct.pack("<I", v) + struct.pack(">I", v)


def dir_date():
    y, mo, d, h, mi, s = FIXED_DATE
    return bytes((y - 1900, mo, d, h, mi, s, 0))


def vol_date():
    y, mo, d, h, mi, s = FIXED_DATE
    return f"{y:04d}{mo:02d}{d:02d}{h:02d}{mi:02d}{s:02d}00".encode() + b"\0"


def dir_record(ident, lba, size, is_dir):
    n = 33 + len(ident)
    n += n & 1
    r = bytearray(n)
    r[0] = n
    r[2:10] = both32(lba)
    r[10:18] = both32(size)
    r[18:25] = dir_date()
    r[25] = 0x02 if is_dir else 0x00
    r[28:32] = both16(1)
    r[32] = len(ident)
    r[33:33 + len(ident)] = ident
    return bytes(r)


def file_ident(name):
    return (name if "." in name else name + ".").encode() + b";1"


def dir_extent(d, parent):
    """The records of directory `d`, packed so that none crosses a sector boundary."""
    records = [dir_record(b"\0", d.lba, d.size, True), dir_record(b"\1", parent.lba, parent.size, True)]
    for e in d.children:
        if e.is_dir:
            records.append(dir_record(e.name.encode(), e.lba, e.size, True))
        else:
            records.append(dir_record(file_ident(e.name), e.lba, e.size, False))
    sectors = [bytearray()]
    for r in records:
        if len(sectors[-1]) + len(r) > USER:
            sectors.append(bytearray())
        sectors[-1] += r
    return [bytes(s) + bytes(USER - len(s)) for s in sectors]


def path_table(dirs, big_endian):
    order = ">" if big_endian else "<"
    out = bytearray()
    for d in dirs:
        ident = d.name.encode() if d.name else b"\0"
        out += bytes((len(ident), 0)) + struct.pack(order + "IH", d.lba, 1) + ident
        if len(ident) & 1:
            out += b"\0"
    return bytes(out)


def pad_text(text, n):
    return text.encode().ljust(n, b" ")


def pvd(volume_id, space, pt_size, l_lba, m_lba, root):
    v = bytearray(USER)
    v[0] = 1
    v[1:6] = b"CD001"
    v[6] = 1
    v[8:40] = pad_text(SYSTEM_ID, 32)
    v[40:72] = pad_text(volume_id, 32)
    v[80:88] = both32(space)
    v[120:124] = both16(1)
    v[124:128] = both16(1)
    v[128:132] = both16(USER)
    v[132:140] = both32(pt_size)
    v[140:144] = struct.pack("<I", l_lba)
    v[148:152] = struct.pack(">I", m_lba)
    v[156:190] = dir_record(b"\0", root.lba, root.size, True)
    v[190:574] = b" " * 384                      # volume set, publisher, data preparer
    v[574:702] = pad_text(SYSTEM_ID, 128)        # application
    v[702:813] = b" " * 111                      # copyright, abstract, bibliographic files
    v[813:830] = vol_date()
    v[830:847] = vol_date()
    v[847:864] = b"0" * 16 + b"\0"
    v[864:881] = b"0" * 16 + b"\0"
    v[881] = 1
    return bytes(v)


def terminator():
    t = bytearray(USER)
    t[0] = 255
    t[1:6] = b"CD001"
    t[6] = 1
    return bytes(t)


def sectors_for(size):
    return (size + USER - 1) // USER


def layout(root):
    """Assigns every extent its LBA; returns (directories in path-table order, files in disc order, data sectors)."""
    dirs = [root] + [e for e in root.children if e.is_dir]
    for n, d in enumerate(dirs, 1):
        d.number = n
    pt_size = len(path_table(dirs, False))
    pt_sectors = sectors_for(pt_size)
    lba = 18 + 2 * pt_sectors
    for d in dirs:
        # Sizes first with placeholder LBAs: a record's length does not depend on the numbers in it.
        d.size = USER * len(dir_extent(d, root))
    for d in dirs:
        d.lba = lba
        lba += d.size // USER
    cnf = next(e for e in root.children if e.name == "SYSTEM.CNF")
    files = [cnf] + [e for e in root.children if not e.is_dir and e is not cnf]
    for d in dirs[1:]:
        files += d.children
    for f in files:
        f.lba = lba
        lba += sectors_for(f.size)
    return dirs, files, pt_size, pt_sectors, lba


# ---- writing ------------------------------------------------------------------------------------------------------

def data_track(root, volume_id, region=None):
    """Yields the 2352-byte sectors of the data track; the first value is its sector count."""
    dirs, files, pt_size, pt_sectors, total = layout(root)
    yield total
    lba = 0
    zero = bytes(USER)

    def put(user, last):
        nonlocal lba
        s = mode2_form1_sector(lba, user, SUBMODE_LAST if last else SUBMODE_DATA)
        lba += 1
        return s

    for k in range(16):
        licence = LICENCE[region] if region and k == 4 else b""
        yield put(licence + zero[len(licence):], False)
    yield put(pvd(volume_id, total, pt_size, 18, 18 + pt_sectors, root), False)
    yield put(terminator(), True)
    for big in (False, True):
        table = path_table(dirs, big)
        table += bytes(pt_sectors * USER - len(table))
        for k in range(pt_sectors):
            yield put(table[k * USER:(k + 1) * USER], k == pt_sectors - 1)
    for d in dirs:
        ext = dir_extent(d, root)
        for k, s in enumerate(ext):
            yield put(s, k == len(ext) - 1)
    for f in files:
        n = sectors_for(f.size)
        if f.units:
            with open(f.path, "rb") as src:
                for k in range(n):
                    unit = src.read(MODE2_UNIT)
                    if len(unit) < MODE2_UNIT:
                        raise OSError(0, f"{f.path} changed size while it was read")
                    sub = unit[:8]
                    if sub[2] & 0x20:
                        yield mode2_form2_sector(lba, sub, unit[8:8 + FORM2_USER])
                    else:
                        yield mode2_form1_sector(lba, unit[8:8 + USER], 0, sub)
                    lba += 1
            continue
        with open(f.path, "rb") as src:
            for k in range(n):
                chunk = src.read(USER)
                if len(chunk) < USER and k < n - 1 or not chunk:
                    raise OSError(0, f"{f.path} changed size while it was read")
                yield put(chunk + bytes(USER - len(chunk)), k == n - 1)
    assert lba == total


def audio_sectors(frames):
    return (frames * 4 + RAW - 1) // RAW


def write_audio(out, path, frames):
    with wave.open(path, "rb") as w:
        left = frames
        while left:
            n = min(left, 588 * 64)
            pcm = w.readframes(n)
            if len(pcm) != n * 4:
                raise OSError(0, f"{path} changed while it was read")
            if sys.byteorder == "big":
                pcm = bytes(pcm[i ^ 1] for i in range(len(pcm)))
            out.write(pcm)
            left -= n
    tail = frames * 4 % RAW
    if tail:
        out.write(bytes(RAW - tail))


def cue_text(bin_name, audio_starts):
    lines = [f'FILE "{bin_name}" BINARY', "  TRACK 01 MODE2/2352", "    INDEX 01 00:00:00"]
    for n, start in enumerate(audio_starts, 2):
        lines += [f"  TRACK {n:02d} AUDIO", "    INDEX 00 %02d:%02d:%02d" % msf(start),
                  "    INDEX 01 %02d:%02d:%02d" % msf(start + PREGAP_SECTORS)]
    return "\n".join(lines) + "\n"


def remove_quietly(path):
    try:
        os.remove(path)
    except OSError:
        pass


class Parser(argparse.ArgumentParser):
    def error(self, message):
        print(f"mkdisc: error: {message}", file=sys.stderr)
        sys.exit(1)


def main(argv=None):
    ap = Parser(prog="mkdisc.py", description=__doc__.splitlines()[0])
    ap.add_argument("folder")
    ap.add_argument("--out", required=True, help="NAME: writes NAME.bin and NAME.cue")
    ap.add_argument("--volume", help="volume identifier (up to 32 d-characters); default: the folder's name")
    ap.add_argument("--region", choices=sorted(LICENCE), help="the licence region written into the system area")
    ap.add_argument("--audio", action="append", default=[], metavar="FILE.wav",
                    help="a CD-DA track (16-bit stereo 44100 Hz), after the data track; repeatable")
    ap.add_argument("--mode2", action="append", default=[], metavar="PATH",
                    help="a file of whole 2336-byte Mode 2 sectors (Form 1 or 2 by each subheader); repeatable")
    a = ap.parse_args(argv)

    base = a.out
    if base.lower().endswith((".bin", ".cue")):
        base = base[:-4]
    bin_path, cue_path = base + ".bin", base + ".cue"
    bin_name = os.path.basename(bin_path)
    try:
        if not os.path.basename(base) or '"' in bin_name:
            raise InputError(f"--out {a.out}: not a usable file name")
        volume = a.volume
        if volume is None:
            volume = re.sub(r"[^A-Z0-9_]", "_", os.path.basename(os.path.abspath(a.folder)).upper())[:32]
        if not VOLUME_RE.match(volume):
            raise InputError(f"--volume {volume}: up to 32 d-characters (A-Z, 0-9, _)")
        root = scan(a.folder, a.mode2)
        track = data_track(root, volume, a.region)
        data_sectors = next(track)
        audio = [(p, read_wav(p)) for p in a.audio]
        starts = []
        total = data_sectors
        for _, frames in audio:
            starts.append(total)
            total += PREGAP_SECTORS + audio_sectors(frames)
        if total > MAX_SECTORS:
            raise InputError("the disc would take %02d:%02d:%02d, over 74 minutes" % msf(total))
    except InputError as e:
        print(f"mkdisc: error: {e}", file=sys.stderr)
        return 1

    tmp_bin, tmp_cue = f"{bin_path}.tmp.{os.getpid()}", f"{cue_path}.tmp.{os.getpid()}"
    try:
        parent = os.path.dirname(bin_path)
        if parent:
            os.makedirs(parent, exist_ok=True)
        with open(tmp_bin, "wb") as out:
            for s in track:
                out.write(s)
            for path, frames in audio:
                out.write(bytes(RAW * PREGAP_SECTORS))
                write_audio(out, path, frames)
        with open(tmp_cue, "w", newline="\n") as cue:
            cue.write(cue_text(bin_name, starts))
        os.replace(tmp_bin, bin_path)
        os.replace(tmp_cue, cue_path)
    except (OSError, wave.Error, EOFError) as e:
        remove_quietly(tmp_bin)
        remove_quietly(tmp_cue)
        text = getattr(e, "strerror", None) or str(e)
        print(f"mkdisc: error: {text}", file=sys.stderr)
        return 1
    print(f"mkdisc: wrote {cue_path} ({total} sectors, {1 + len(audio)} track(s))")
    return 0


if __name__ == "__main__":
    sys.exit(main())
