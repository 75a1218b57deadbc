#!/usr/bin/env python3
"""Writes the sources of the demo's sounds and movie, from the numbers in this script alone, for our encoders
(tools/media) and the disc tool to turn into the disc's files:

  music.wav          the CD-DA track: 16-bit stereo at 44100 Hz, MUSIC_SECONDS long, an A at MUSIC_HZ over a fifth
                     below and above it, swelling twice a second
  sfx.wav            the effect: 16-bit mono at 22050 Hz, a blip at SFX_HZ that dies away in a quarter of a second
  movie.wav          the movie's sound: 16-bit mono at 37800 Hz (the XA-ADPCM rate), MOVIE_SECONDS of a tone at
                     MOVIE_HZ (DEMO_MOVIE_SOUND_HZ of demo/src/demo_layout.h) with a softer octave above it
  movie/NNN.png      the movie's MOVIE_FRAMES pictures, MOVIE_W x MOVIE_H: a sky that darkens from frame to frame
                     over a hill, and a sun crossing it (smooth shapes, which the MDEC's 8 x 8 blocks keep well)

usage: make_media.py OUT_DIR
"""
import math
import os
import struct
import sys
import wave
import zlib

MUSIC_SECONDS = 8
MUSIC_HZ = 440.0
SFX_HZ = 1250.0
MOVIE_FRAMES = 60
MOVIE_W = 160
MOVIE_H = 128
MOVIE_SECONDS = 4
MOVIE_HZ = 660.0


def write_wav(path, rate, channels, frames):
    """`frames`: a list of tuples of `channels` floats in -1..1."""
    data = bytearray()
    for f in frames:
        for v in f:
            data += struct.pack("<h", max(-32767, min(32767, int(round(v * 32767)))))
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(data))


def music():
    rate = 44100
    out = []
    for i in range(rate * MUSIC_SECONDS):
        t = i / rate
        swell = 0.75 + 0.25 * math.sin(2 * math.pi * 2 * t)
        a = 0.45 * math.sin(2 * math.pi * MUSIC_HZ * t)
        below = 0.12 * math.sin(2 * math.pi * MUSIC_HZ * 2 / 3 * t)
        above = 0.10 * math.sin(2 * math.pi * MUSIC_HZ * 3 / 2 * t)
        # The ends fade over 10 ms, so the loop's seam does not click.
        edge = min(1.0, t / 0.01, (MUSIC_SECONDS - t) / 0.01)
        v = edge * swell * (a + below + above)
        out.append((v, v))
    return rate, out


def sfx():
    rate = 22050
    n = rate // 4
    return rate, [(0.8 * math.exp(-i / (rate * 0.05)) * math.sin(2 * math.pi * SFX_HZ * i / rate),) for i in range(n)]


def movie_sound():
    rate = 37800
    n = rate * MOVIE_SECONDS
    out = []
    for i in range(n):
        t = i / rate
        edge = min(1.0, t / 0.01, (MOVIE_SECONDS - t) / 0.01)
        out.append((edge * (0.5 * math.sin(2 * math.pi * MOVIE_HZ * t) + 0.15 * math.sin(4 * math.pi * MOVIE_HZ * t)),))
    return rate, out


def write_png(path, w, h, rgb):
    """`rgb`: w * h * 3 bytes, row by row; 8-bit RGB, no filter."""
    raw = b"".join(b"\0" + bytes(rgb[y * w * 3:(y + 1) * w * 3]) for y in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def movie_frame(n):
    t = n / MOVIE_FRAMES
    sun_x, sun_y = 20 + 120 * t, 70 - 40 * math.sin(math.pi * t)
    out = bytearray()
    for y in range(MOVIE_H):
        hill = 96 + 10 * math.sin(2 * math.pi * (0.5 * t + 0))
        for x in range(MOVIE_W):
            ground = y > hill + 8 * math.sin(x / 23.0 + 4 * t)
            if ground:
                r, g, b = 40 + y // 4, 110 + (x + n) % 40 // 2, 40
            else:
                r, g, b = 60 + 80 * (1 - t) + y // 3, 110 + 60 * (1 - t) + y // 4, 200 - 40 * t
                d = math.hypot(x - sun_x, y - sun_y)
                if d < 24:
                    glow = (24 - d) / 24
                    r, g, b = r + (255 - r) * glow, g + (220 - g) * glow, b + (90 - b) * glow
            out += bytes(max(0, min(255, int(v))) for v in (r, g, b))
    return out


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    rate, frames = music()
    write_wav(os.path.join(out, "music.wav"), rate, 2, frames)
    rate, frames = sfx()
    write_wav(os.path.join(out, "sfx.wav"), rate, 1, frames)
    rate, frames = movie_sound()
    write_wav(os.path.join(out, "movie.wav"), rate, 1, frames)
    os.makedirs(os.path.join(out, "movie"), exist_ok=True)
    for n in range(MOVIE_FRAMES):
        write_png(os.path.join(out, "movie", f"{n:03d}.png"), MOVIE_W, MOVIE_H, movie_frame(n))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
