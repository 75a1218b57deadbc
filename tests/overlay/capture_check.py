#!/usr/bin/env python3
"""Independent checks of overlay capture files for the capture tests.

  key FILE      the version key of FILE: FNV-1a, 64-bit prime, from 0x14650FB0739D0383, as 16 hex digits
  jsonl FILE    one line per journal line: schema, game, session, sequence, reason, fnv64 and the payload
                (v1: the number of records it embeds; v2: the snapshot path)
  windows FILE  one line per record: load_addr, size, guard_bytes and the hex of its decoded bytes' length
"""
import base64
import json
import sys


def fnv(data):
    key = 0x14650FB0739D0383
    for b in data:
        key = ((key ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return key


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "key":
        with open(path, "rb") as f:
            print("%016X" % fnv(f.read()))
    elif mode == "jsonl":
        with open(path, "rb") as f:
            for raw in f.read().split(b"\n"):
                if not raw:
                    continue
                o = json.loads(raw.decode("utf-8"))
                payload = len(o["captures"]) if "captures" in o else o["snapshot"]
                print(o["schema"], o["game"], o["session"], o["sequence"], o["reason"], o["fnv64"], payload)
    elif mode == "windows":
        with open(path, "rb") as f:
            for r in json.load(f):
                print(r["load_addr"], r["size"], r["guard_bytes"], len(base64.b64decode(r["bytes_b64"])))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
