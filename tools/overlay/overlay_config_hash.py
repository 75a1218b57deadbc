#!/usr/bin/env python3
"""The configuration hash of one game.toml, written from the hash's section table alone: the overlay compiler names
its cache folder with it, and the configuration tests check the runtime's hash against it.

Usage: overlay_config_hash.py path/to/game.toml   -> prints the hash as 0x%08X.
It reads only the keys the hash digests and applies their defaults; it checks nothing (the file must be valid).
"""
import sys
import tomllib

M = 0x1FFFFFFF


class Hash:
    def __init__(self):
        self.s = 0x8FA669A6

    def byte(self, b):
        self.s = ((self.s ^ b) * 0x01000193) & 0xFFFFFFFF

    def tag(self, t):
        for b in t.encode("ascii") + b"\0":
            self.byte(b)

    def word(self, w):
        for b in (w & 0xFFFFFFFF).to_bytes(4, "little"):
            self.byte(b)

    def words(self, t, values):
        self.tag(t)
        v = sorted(set(values))
        self.word(len(v))
        for x in v:
            self.word(x)


def hx(s):
    return int(s, 16) & 0xFFFFFFFF


def config_hash(d):
    """The configuration hash of a parsed game.toml (a dict from tomllib)."""
    rec = d.get("recompiler", {})
    ws = d.get("widescreen", {})
    cull = ws.get("cull", {})
    np = d.get("netplay", {})
    lst = lambda t, k: [hx(x) for x in t.get(k, [])]
    h = Hash()

    h.words("sprite_tag_funcs", lst(ws, "sprite_tag_funcs"))
    h.words("mod_function_entry_funcs", lst(rec, "mod_function_entry_funcs"))
    px = sorted(((hx(e["address"]) & M, hx(e["expected"])) for e in cull.get("packed_x", [])), key=lambda r: r[0])
    if px:
        h.tag("cull_packed_x"); h.word(len(px))
        for a, x in px:
            h.word(a); h.word(x)
    mr = sorted(((hx(e["address"]) & M, hx(e["expected"]), hx(e["reject_mask"])) for e in cull.get("masked_reject", [])),
                key=lambda r: r[0])
    if mr:
        h.tag("cull_masked_reject"); h.word(len(mr))
        for r in mr:
            for w in r:
                h.word(w)
    if lst(rec, "mod_instruction_sites"):
        h.words("mod_instruction_sites", lst(rec, "mod_instruction_sites"))
    mi = sorted(((hx(e["address"]) & M, hx(e["expected"]), e["group"], [v & 0xFFFF for v in e["values"]])
                 for e in d.get("mod_immediate", {}).get("sites", [])), key=lambda r: (r[0], r[1]))
    if mi:
        h.tag("mod_immediate_sites"); h.word(len(mi))
        for a, x, g, vals in mi:
            h.word(a); h.word(x); h.word(g); h.word(len(vals))
            for v in vals:
                h.word(v)
    h.words("cull_bias", lst(cull, "bias_sites"))
    if lst(cull, "bias_lower_sites"):
        h.words("cull_bias_lower", lst(cull, "bias_lower_sites"))
    for name in ("range", "a1", "screen_x", "slti", "slti_lower", "bltz", "negsub", "vxrange", "depth", "plane_nx",
                 "xclip_load", "nclip_keep", "nclip_exact", "branch_keep"):
        h.words("cull_" + name, lst(cull, name + "_sites"))
    w_imms = lst(cull, "screen_w_imms") if "screen_w_imms" in cull else [0x140, 0x141]
    h_imms = lst(cull, "screen_h_imms") if "screen_h_imms" in cull else [0xE0, 0xF1]
    h.words("cull_w_imms", w_imms)
    h.words("cull_h_imms", h_imms)
    backdrop = ws.get("backdrop", {})
    h.words("backdrop_x", lst(backdrop, "x_sites"))
    h.words("backdrop_unsquash", lst(backdrop, "unsquash_funcs"))
    if lst(cull, "bgez_sites"):
        h.words("cull_bgez", lst(cull, "bgez_sites"))
    if lst(cull, "clip_edge_x_load_sites"):
        h.words("cull_clip_edge_x_load", lst(cull, "clip_edge_x_load_sites"))
        width = cull.get("clip_edge_width", 0)
        h.word(width if width else (w_imms[0] if w_imms else 320))
    if lst(np, "local_viewport_width_sites"):
        h.words("local_viewport_width", lst(np, "local_viewport_width_sites"))
    h.tag("flags")
    h.word(1 if cull.get("auto_screen_x", False) else 0)
    h.word(1 if cull.get("auto_backdrop", False) else 0)
    h.word(hx(ws.get("bg2d", {}).get("init_func", "0")))
    h.word(cull.get("guard_pixels", 0))
    h.word(cull.get("activation_guard_pixels", 0))
    sb = sorted((hx(e["address"]), hx(e["expected"])) for e in ws.get("signed_x_bound", []))
    h.tag("signed_x_bounds"); h.word(len(sb))
    for r in sb:
        for w in r:
            h.word(w)
    kp = sorted((hx(e["address"]), hx(e["expected"]), e["result"]) for e in cull.get("keep", []))
    h.tag("cull_keep"); h.word(len(kp))
    for r in kp:
        for w in r:
            h.word(w)
    sxy = sorted(cull.get("sxy", []), key=lambda e: hx(e["fold_addresses"][0]))
    if sxy:
        h.tag("cull_sxy"); h.word(len(sxy))
        for e in sxy:
            n = 3 if e["kind"] == "tri" else 4
            h.word(n)
            for i in range(n):
                h.word(hx(e["fold_addresses"][i])); h.word(hx(e["fold_expected"][i])); h.word(e["vertex_regs"][i])
            h.word(hx(e["consumer_address"])); h.word(hx(e["consumer_expected"]))
    sc = sorted(((hx(e["address"]), hx(e["expected"]), 0 if e["operand"] == "rs" else 1, e["half_extent"])
                 for e in cull.get("scale", [])), key=lambda r: r[0])
    if sc:
        h.tag("cull_scale"); h.word(len(sc))
        for r in sc:
            for w in r:
                h.word(w)
    an = sorted((hx(e["address"]), hx(e["expected"])) for e in cull.get("angle", []))
    h.tag("cull_angle"); h.word(len(an))
    for r in an:
        for w in r:
            h.word(w)
    cone = cull.get("aspect_cone", {})
    sites = []
    for e in cone.get("sites", []):
        x = hx(e["expected"])
        default = (x & 0xFFFF) if (x >> 26) == 0x0A else -1
        sites.append((hx(e["address"]), x, e.get("cosine_threshold", default),
                      e.get("object_reg", cone["object_reg"]), e.get("x_reg", cone["x_reg"]),
                      e.get("z_reg", cone["z_reg"]), e.get("y_reg", cone["y_reg"]),
                      1 if e.get("queue_guard", True) else 0))
    sites.sort(key=lambda r: (r[0], r[1]))
    h.tag("aspect_cone"); h.word(len(sites))
    for r in sites:
        for w in r:
            h.word(w)
    h.word(hx(cone.get("forward_addr", "0")))
    offsets = cone.get("forward_offsets", [0, 2, 4])
    if offsets != [0, 2, 4]:
        for b in b"SIXA":
            h.byte(b)
        for o in offsets:
            h.word(o)
    for k in ("object_type_offset", "object_reg", "x_reg", "z_reg", "y_reg", "hysteresis_pixels", "queue_reserve"):
        h.word(cone.get(k, 0))
    for w in [hx(x) for x in cone.get("queue_count_addrs", ["0"] * 3)] + cone.get("queue_capacities", [0] * 3) + \
            [hx(x) for x in cone.get("queue_type_masks", ["0"] * 3)]:
        h.word(w)
    pt = sorted(((hx(e["address"]) & M, hx(e["expected"]), hx(e["replacement"])) for e in rec.get("patch", [])))
    h.tag("instruction_patches"); h.word(len(pt))
    for r in pt:
        for w in r:
            h.word(w)
    batch = rec.get("load_charge_batch", False)
    h.tag("load_charge_batch"); h.word(1 if batch else 0)
    funcs = lst(rec, "load_charge_batch_funcs")
    if batch and not funcs:
        funcs = lst(rec, "hot_funcs")
    funcs.sort()
    h.word(len(funcs))
    for f in funcs:
        h.word(f)
    return h.s


def main(path):
    with open(path, "rb") as f:
        print("0x%08X" % config_hash(tomllib.load(f)))


if __name__ == "__main__":
    main(sys.argv[1])
