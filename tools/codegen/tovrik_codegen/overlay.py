"""Overlay mode: the bodies of an overlay shard, from a window of guest RAM the title loaded at run time.

A shard runs only while its source bytes still match live RAM, and the runtime checks it against the interpreter
(it compares guest cycles and the load-delay fields with no tolerance), so a body does exactly what the
interpreter does, instruction by instruction:
  - cycles: no block charge; each instruction that is not a timed load takes the interpreter's step (the countdown
    of the register the step consults, else one cycle into the body's accumulator), clears the countdowns of the
    registers it names and arms the previous load, leaving out within a block what cannot change anything (a
    countdown cleared already, "no register" armed again); while no load is in flight (ldq) a stretch's steps are
    one add; timed loads with their destination register and 1 << rs, made in the body when they read RAM with no
    device due, else through their slots; the instruction cache is fetched wherever a per-word fetch could miss
    (every word of an uncached segment; elsewhere the first word of a block entered other than by falling through
    from the word before it, each 16-byte line's first word and, while the cache is isolated, the word after a
    store, which then writes the tags), tested against the tags and asked of its slot on a miss; multiply/divide and
    GTE latencies in the interpreter's order;
  - the body's cycles are reported through slot 3 before every service that may observe the clock, where the
    prelude's thunks would flush; the services are called through the prelude's resolved copy of the table;
  - guest registers live in host locals within a block, written back before every call out and at its end;
  - PGXP: the hook after each instruction class while PGXP is on, as the body read it at its entry;
  - stores record their PC through g_psx_last_store_pc_p, then call the context's write functions;
  - a safe point calls slot 2 unless the runtime's view says it could do nothing (no gate switch, nothing pending,
    no device due); GTE, SYSCALL and the slice check (while on) through the table; a bail raised in nested guest
    code (seen through g_psx_call_bail_p) leaves the body at once;
  - a resume PC with no block goes back into pc and is reported through psx_native_bad_entry; every transfer out
    of the body leaves with pc set; a BREAK ends the body with pc on it and is no resume point, so dispatch
    interprets it; what only the interpreter can raise (address errors, a control transfer in a delay slot) is
    handed back to it the same way as a bad entry, before the instruction has done anything.
Names (func_XXXXXXXX) and resume keys are in the address form of the segment the shard is compiled for.
"""

import os

from . import analysis, mips
from .emit_c import HEADER_NOTE, hx

SEGMENTS = {"kuseg": 0x00000000, "kseg0": 0x80000000, "kseg1": 0xA0000000}
RAM_LIMIT = 0x800000  # overlays live in main RAM (8 MiB at most)
OUTPUT_FILE = "psx_overlay_shard.c"

# Registers an instruction names, as the interpreter's role tables give them (cleared by its step).
RS, RT, RD, RA = 1, 2, 4, 8
_PRIMARY_ROLES = ([0, RS, RA, RA, RS | RT, RS | RT, RS, RS] + [RS | RT] * 7 + [RT] + [0] * 16 + [RS] * 7 + [0] +
                  [RS | RT] * 4 + [0, 0, RS | RT, 0] + [0] * 16)


def _special_roles(f):
    if f in (0x00, 0x02, 0x03):
        return RT | RD
    if f in (0x04, 0x06, 0x07):
        return RS | RT | RD
    if f in (0x08, 0x09):
        return RS | RD
    if f in (0x10, 0x12):
        return RD
    if f in (0x11, 0x13):
        return RS
    if 0x18 <= f <= 0x1B:
        return RS | RT
    if 0x20 <= f <= 0x27 or f in (0x2A, 0x2B):
        return RS | RT | RD
    return 0


def named_registers(word):
    """The registers (never r0) whose load-use countdowns the interpreter's step clears for this word."""
    op = word >> 26
    if op == 0:
        roles = _special_roles(word & 0x3F)
    elif op == 1:
        roles = RS | (RA if ((word >> 16) & 0x1E) == 0x10 else 0)
    else:
        roles = _PRIMARY_ROLES[op]
    regs = []
    for bit, reg in ((RS, (word >> 21) & 31), (RT, (word >> 16) & 31), (RD, (word >> 11) & 31), (RA, 31)):
        if roles & bit and reg and reg not in regs:
            regs.append(reg)
    return regs


class OverlayError(Exception):
    pass


class OverlaySpace:
    """The window's words at their addresses in one segment's form; nothing outside the window is code."""

    def __init__(self, data, base, segment):
        self.data = data
        self.seg = SEGMENTS[segment]
        self.lo = self.seg | (base & 0x1FFFFFFF)
        self.hi = self.lo + len(data)

    def word(self, addr):
        if addr & 3 or not self.lo <= addr < self.hi:
            return None
        return int.from_bytes(self.data[addr - self.lo:addr - self.lo + 4], "little")

    def canonical_target(self, addr):
        return addr if self.word(addr) is not None else None

    def form(self, addr):
        return self.seg | (addr & 0x1FFFFFFF)


# Straight-line instructions that the interpreter does not run the way a body could in a delay slot.
def _odd_delay_slot(insn):
    return insn.kind in (mips.SYSCALL, mips.BREAK) or (insn.name == "mtc0" and insn.rd in (12, 13))


class OverlayEmitter:
    """Emits one body per function. Within a block it keeps what is known of the load-delay state, so that the
    interpreter's step only does what can change something: after the first instruction has armed the previous
    load, "no register" is armed (the second arms it again with the current latency; from the third on the arm
    changes nothing), and a countdown cleared stays zero until a load arms one. Whatever may arm a load (a timed
    load, MFC0, MFC2/CFC2, LWC2, RFE) makes everything unknown again, and so does a block start.

    Guest registers live in host locals within a block: read from the context at their first use, written back
    before every call out (a service, a store, the cycle report) and at the block's end, so whatever looks at the
    context from outside the body sees it current; only PGXP's hooks, which are given the values they need, and the
    pure latency slots are called with registers still held."""

    def __init__(self, an, space):
        self.an = an
        self.space = space
        self.uncached = space.seg == SEGMENTS["kseg1"]

    # ---- what is known of the load-delay state -------------------------------------------------------------------
    def _forget(self):
        self.armed = 0       # 0 unknown; 1 the last load is "no register"; 2 arming it again changes nothing
        self.zero = set()    # registers whose countdown is known to be 0

    def _label(self, a):
        self.used.add(a)
        return f"E_{a:08X}"

    # ---- guest registers -----------------------------------------------------------------------------------------
    def _regs_reset(self):
        self.cached = set()  # registers whose local holds the value
        self.dirty = set()   # registers whose local is newer than the context

    def _rd(self, r, out):
        """The expression of register r's value; its local is loaded from the context at the first use."""
        if r == 0:
            return "0u"
        if r not in self.cached:
            out.append(f"r{r}_ = ctx->gpr[{r}];")
            self.cached.add(r)
            self.regs.add(r)
        return f"r{r}_"

    def _wr(self, r, value, out):
        if r == 0:
            return
        out.append(f"r{r}_ = {value};")
        self.cached.add(r)
        self.dirty.add(r)
        self.regs.add(r)

    def _wb_text(self):
        return "".join(f"ctx->gpr[{r}] = r{r}_; " for r in sorted(self.dirty))

    def _wb(self, out):
        """The registers written since the last write-back go to the context (on every path from here on)."""
        if self.dirty:
            out.append(self._wb_text().rstrip())
            self.dirty = set()

    # ---- the load-delay steps ------------------------------------------------------------------------------------
    # The steps of the instructions since the last point that looks at the model are held back and made together
    # there: one add while no load is in flight (ldq), else each step on the context.
    def _model_text(self):
        if not self.model:
            return ""
        return f"if (PSX_SHARD_LDQ) acc += {len(self.model)}u; else {{ {' '.join(self.model)} }} "

    def _model(self, out):
        if self.model:
            out.append(self._model_text().rstrip())
            self.model = []

    def _prep(self, out):
        """Before a call out: the steps made, the registers written back."""
        self._model(out)
        self._wb(out)

    def _prep_text(self):
        """The same on a side path alone (the main path keeps holding them)."""
        return self._model_text() + self._wb_text()

    # ---- per-instruction duties ----------------------------------------------------------------------------------
    def _call(self, text, out):
        """A service that may observe the guest clock: the registers and the body's cycles are reported first, and
        the view is taken again after it."""
        self._prep(out)
        out.append(f"PSX_SHARD_SYNC(); {text} PSX_SHARD_OPEN();")

    def _handoff(self, pc):
        """Back to the interpreter at pc, before the instruction there has done anything (a side path: what the
        main path still holds is written back on it alone)."""
        return (f"{{ {self._prep_text()}ctx->pc = {hx(pc)}; PSX_SHARD_SYNC(); "
                f"g_shard_svc.psx_native_bad_entry(ctx, {hx(self.fn.entry)}, {hx(pc)}); goto L_exit; }}")

    def _fetch(self, pc, cond=""):
        # The fetch reads no clock: a miss only adds its cost, and the body's cycles may follow it. A hit changes
        # nothing in any mode of the cache, so it is decided here; an uncached word always asks.
        test = "1" if self.uncached else f"PSX_SHARD_FETCH_MISS({hx(pc)})"
        if cond:
            test = f"({cond}) && {test}" if not self.uncached else cond
        return f"if ({test}) {{ {self._wb_text()}g_shard_svc.psx_icache_fetch(ctx, {hx(pc)}); PSX_SHARD_OPEN(); }}"

    def _duties(self, i, out, step=True):
        # A fetch that misses resets the countdown the step consults: the steps before it are made first.
        if i.pc != self.block_addr and (self.uncached or (i.pc & 0xC) == 0):
            self._model(out)
            out.append(self._fetch(i.pc))
            self.after_store = False
        elif self.after_store:
            # A store made while the cache is isolated (SR bit 16) writes the tags of a whole line instead of
            # memory, so until the next line every word may miss.
            self._model(out)
            out.append(self._fetch(i.pc, "ctx->cop0[12] & 0x10000u"))
        if not step:
            return
        regs = named_registers(i.word)
        line = "PSX_SHARD_STEP();" + "".join(f" PSX_SHARD_CLEAR({r});" for r in regs if r not in self.zero)
        if self.armed == 0:
            line += " PSX_SHARD_ARM();"  # the previous load may name any register: no countdown is known any more
            self.armed, self.zero = 1, set()
        else:
            if self.armed == 1:
                line += " PSX_SHARD_ARM_NONE();"
                self.armed = 2
            self.zero |= set(regs)
        self.model.append(line)

    def _align(self, i, addr, size, out):
        if size > 1:
            out.append(f"if (({addr}) & {size - 1}u) {self._handoff(i.pc)}")

    @staticmethod
    def _pgxp(hook, args):
        return f"if (PSX_SHARD_PGXP) g_shard_pgxp.{hook}(ctx, {args});"

    # ---- instructions ---------------------------------------------------------------------------------------------
    def _alu(self, i, out):
        n, w = i.name, hx(i.word)
        if n in ("sll", "srl", "sra"):
            op = {"sll": f"a << {i.sa}", "srl": f"a >> {i.sa}", "sra": f"(uint32_t)((int32_t)a >> {i.sa})"}[n]
            body, ops, dest = f"const uint32_t a = {self._rd(i.rt, out)}; const uint32_t v = {op};", \
                f"a, {i.sa}u", i.rd
        elif n in ("sllv", "srlv", "srav"):
            op = {"sllv": "a << (s & 31u)", "srlv": "a >> (s & 31u)",
                  "srav": "(uint32_t)((int32_t)a >> (s & 31u))"}[n]
            ra, rs = self._rd(i.rt, out), self._rd(i.rs, out)
            body, ops, dest = f"const uint32_t a = {ra}, s = {rs}; const uint32_t v = {op};", "a, s", i.rd
        elif i.word >> 26 == 0:
            op = {"add": "a + b", "addu": "a + b", "sub": "a - b", "subu": "a - b", "and": "a & b", "or": "a | b",
                  "xor": "a ^ b", "nor": "~(a | b)", "slt": "(uint32_t)((int32_t)a < (int32_t)b)",
                  "sltu": "(uint32_t)(a < b)"}[n]
            ra, rb = self._rd(i.rs, out), self._rd(i.rt, out)
            body = f"const uint32_t a = {ra}, b = {rb}; const uint32_t v = {op};"
            ops, dest = ("0u, 0u" if n in ("slt", "sltu") else "a, b"), i.rd
        elif n == "lui":
            body, ops, dest = f"const uint32_t v = {hx(i.imm << 16)};", "0u, 0u", i.rt
        else:
            b = hx(i.imm) if n in ("andi", "ori", "xori") else hx(i.simm)
            op = {"addi": "a + b", "addiu": "a + b", "slti": "(uint32_t)((int32_t)a < (int32_t)b)",
                  "sltiu": "(uint32_t)(a < b)", "andi": "a & b", "ori": "a | b", "xori": "a ^ b"}[n]
            body = f"const uint32_t a = {self._rd(i.rs, out)}, b = {b}; const uint32_t v = {op};"
            ops, dest = ("0u, 0u" if n in ("slti", "sltiu") else "a, b"), i.rt
        res = []
        self._wr(dest, "v", res)
        out.append(f"{{ {body} {' '.join(res)} {self._pgxp('alu', f'{w}, v, {ops}')} }}")

    def _addr(self, i, out):
        base = self._rd(i.rs, out)
        return base if i.simm == 0 else f"{base} + {hx(i.simm)}"

    def _load(self, i, out):
        n, w = i.name, hx(i.word)
        addr = self._addr(i, out)
        timing = f"{i.rt}u, {hx(1 << i.rs)}"
        if n == "lwc2":  # a GTE move, not a timed load: it takes the step
            self._duties(i, out)
            self._prep(out)
            out.append(f"{{ const uint32_t addr = {addr}; PSX_SHARD_SYNC(); g_shard_svc.psx_gte_stall(ctx); "
                       f"const uint32_t v = g_shard_svc.psx_cyc_lwc2_read(ctx, addr); "
                       f"g_shard_svc.gte_write_data(ctx, {i.rt}u, v); {self._pgxp('cop2', f'{w}, v, addr')} "
                       "PSX_SHARD_OPEN(); ldq = 0; }")
            self._forget()
            return
        size = {"lb": 1, "lbu": 1, "lh": 2, "lhu": 2, "lw": 4, "lwl": 1, "lwr": 1}[n]
        self._align(i, addr, size, out)
        self._duties(i, out, step=False)
        self._model(out)
        self._forget()
        # The load itself, when it has to take its slot: the registers and the body's cycles are reported first.
        slow = f"{self._wb_text()}PSX_SHARD_SYNC();"
        budget = "g_shard_bbudget" if size == 1 else "g_shard_lbudget"
        res = []
        if n in ("lwl", "lwr"):
            old = self._rd(i.rt, out)
            merge = {"lwl": ["(w << 24) | (old & 0x00FFFFFFu)", "(w << 16) | (old & 0x0000FFFFu)",
                             "(w << 8) | (old & 0x000000FFu)", "w"],
                     "lwr": ["w", "(w >> 8) | (old & 0xFF000000u)", "(w >> 16) | (old & 0xFFFF0000u)",
                             "(w >> 24) | (old & 0xFFFFFF00u)"]}[n]
            cases = " ".join(f"case {k}: v = {e}; break;" for k, e in enumerate(merge[:3]))
            self._wr(i.rt, "v", res)
            out.append(f"{{ const uint32_t addr = {addr}, old = {old}; uint32_t w; "
                       f"if (!psx_shard_ram_load(ctx, g_shard_lbudget, &acc, addr & ~3u, 4u, {i.rt}u, {i.rs}u, "
                       f"&w)) {{ {slow} w = g_shard_svc.psx_cyc_load_word(ctx, addr & ~3u, {timing}); "
                       "PSX_SHARD_OPEN(); } ldq = 0; uint32_t v; "
                       f"switch (addr & 3u) {{ {cases} default: v = {merge[3]}; break; }} {' '.join(res)} "
                       f"{self._pgxp('load', f'{w}, addr, v')} }}")
            return
        slot = {1: "psx_cyc_load_byte", 2: "psx_cyc_load_half", 4: "psx_cyc_load_word"}[size]
        ext = {"lb": "(uint32_t)(int32_t)(int8_t)r", "lbu": "r & 0xFFu", "lh": "(uint32_t)(int32_t)(int16_t)r",
               "lhu": "r & 0xFFFFu", "lw": "r"}[n]
        self._wr(i.rt, "v", res)
        out.append(f"{{ const uint32_t addr = {addr}; uint32_t r; "
                   f"if (!psx_shard_ram_load(ctx, {budget}, &acc, addr, {size}u, {i.rt}u, {i.rs}u, "
                   f"&r)) {{ {slow} r = g_shard_svc.{slot}(ctx, addr, {timing}); PSX_SHARD_OPEN(); }} ldq = 0; "
                   f"const uint32_t v = {ext}; {' '.join(res)} "
                   f"{self._pgxp('load', f'{w}, addr, v')} }}")

    def _store(self, i, out):
        n, w, pc = i.name, hx(i.word), hx(i.pc)
        addr = self._addr(i, out)
        self._align(i, addr, {"sh": 2, "sw": 4}.get(n, 1), out)
        self._duties(i, out)
        self.after_store = True
        # The write functions report the shard's pending cycles before the store is seen: the body's go there first.
        note = f"PSX_SHARD_SYNC(); PSX_RELAXED_STORE(*g_psx_last_store_pc_p, {pc});"
        if n == "swc2":
            self._prep(out)
            out.append(f"{{ const uint32_t addr = {addr}; PSX_SHARD_SYNC(); g_shard_svc.psx_gte_stall(ctx); {note} "
                       f"const uint32_t v = g_shard_svc.gte_read_data(ctx, {i.rt}u); ctx->write_word(addr, v); "
                       f"g_shard_svc.gte_precision_store_word(addr, {i.rt}u); "
                       f"{self._pgxp('cop2', f'{w}, v, addr')} PSX_SHARD_OPEN(); }}")
            return
        val = self._rd(i.rt, out)
        self._prep(out)
        if n in ("swl", "swr"):
            merge = {"swl": ["(m & 0xFFFFFF00u) | (v >> 24)", "(m & 0xFFFF0000u) | (v >> 16)",
                             "(m & 0xFF000000u) | (v >> 8)", "v"],
                     "swr": ["v", "(m & 0x000000FFu) | (v << 8)", "(m & 0x0000FFFFu) | (v << 16)",
                             "(m & 0x00FFFFFFu) | (v << 24)"]}[n]
            cases = " ".join(f"case {k}: o = {e}; break;" for k, e in enumerate(merge[:3]))
            out.append(f"{{ const uint32_t addr = {addr}, v = {val}; {note} "
                       f"const uint32_t m = ctx->read_word(addr & ~3u); uint32_t o; "
                       f"switch (addr & 3u) {{ {cases} default: o = {merge[3]}; break; }} "
                       f"ctx->write_word(addr & ~3u, o); {self._pgxp('store', f'{w}, addr, v')} PSX_SHARD_OPEN(); }}")
            return
        fn, mask = {"sb": ("write_byte", " & 0xFFu"), "sh": ("write_half", " & 0xFFFFu"),
                    "sw": ("write_word", "")}[n]
        out.append(f"{{ const uint32_t addr = {addr}, v = {val}; {note} "
                   f"ctx->{fn}(addr, v{mask}); {self._pgxp('store', f'{w}, addr, v')} PSX_SHARD_OPEN(); }}")

    def _muldiv(self, i, out):
        n, w = i.name, hx(i.word)
        ra, rb = self._rd(i.rs, out), self._rd(i.rt, out)
        head = f"const uint32_t a = {ra}, b = {rb}; uint32_t hi, lo;"
        if n == "mult":
            body = ("const int64_t p = (int64_t)(int32_t)a * (int64_t)(int32_t)b; "
                    "hi = (uint32_t)((uint64_t)p >> 32); lo = (uint32_t)p;")
            lat = "g_shard_svc.psx_mult_latency_s(a)"
        elif n == "multu":
            body = "const uint64_t p = (uint64_t)a * (uint64_t)b; hi = (uint32_t)(p >> 32); lo = (uint32_t)p;"
            lat = "g_shard_svc.psx_mult_latency_u(a)"
        elif n == "div":
            # A C division by zero or of INT_MIN by -1 traps on the host; the R3000A gives defined results.
            body = ("if (b == 0) { lo = (int32_t)a < 0 ? 1u : 0xFFFFFFFFu; hi = a; } "
                    "else if (a == 0x80000000u && b == 0xFFFFFFFFu) { lo = 0x80000000u; hi = 0; } "
                    "else { lo = (uint32_t)((int32_t)a / (int32_t)b); hi = (uint32_t)((int32_t)a % (int32_t)b); }")
            lat = "37u"
        else:
            body = "if (b == 0) { lo = 0xFFFFFFFFu; hi = a; } else { lo = a / b; hi = a % b; }"
            lat = "37u"
        self._prep(out)
        out.append(f"{{ {head} {body} ctx->hi = hi; ctx->lo = lo; {self._pgxp('muldiv', f'{w}, hi, lo, a, b')} "
                   f"{{ const uint32_t lat = {lat}; PSX_SHARD_SYNC(); g_shard_svc.psx_muldiv_set(ctx, lat); "
                   "PSX_SHARD_OPEN(); } }")

    def _hilo(self, i, out):
        n, w = i.name, hx(i.word)
        if n in ("mfhi", "mflo"):
            self._prep(out)
            res = []
            self._wr(i.rd, "v", res)
            out.append(f"{{ PSX_SHARD_SYNC(); g_shard_svc.psx_muldiv_stall(ctx); PSX_SHARD_OPEN(); "
                       f"const uint32_t v = ctx->{n[2:]}; {' '.join(res)} {self._pgxp('alu', f'{w}, v, v, 0u')} }}")
        else:
            out.append(f"{{ const uint32_t v = {self._rd(i.rs, out)}; ctx->{n[2:]} = v; "
                       f"{self._pgxp('alu', f'{w}, v, v, 0u')} }}")

    def _cop0(self, i, out):
        if i.name == "mfc0":
            # Read before the step, as the interpreter does; the result is armed as a load of latency 0.
            out.append(f"{{ const uint32_t c0 = ctx->cop0[{i.rd}];")
            self._duties(i, out)
            self._model(out)
            res = []
            self._wr(i.rt, "c0", res)
            out.append(f"{' '.join(res)} ctx->load_delay_last_reg = {i.rt}u; ctx->load_delay_last_latency = 0; "
                       "ldq = 0; }")
            self._forget()
            return
        self._duties(i, out)
        if i.name == "mtc0":
            v = self._rd(i.rt, out)
            if i.rd == 13:
                out.append(f"ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | ({v} & 0x300u);")
            else:
                out.append(f"ctx->cop0[{i.rd}] = {v};")
        else:
            self._prep(out)
            out.append("{ const uint32_t sr = ctx->cop0[12]; ctx->cop0[12] = (sr & 0xFFFFFFF0u) | ((sr >> 2) & 0xFu); "
                       "PSX_SHARD_SYNC(); g_shard_svc.psx_rfe_mark_escape(); PSX_SHARD_OPEN(); }")
            self._forget()

    def _cop2(self, i, out):
        n, w = i.name, hx(i.word)
        self._duties(i, out)
        if n == "cop2":
            self._call(f"g_shard_svc.gte_execute(ctx, {hx(i.word & 0x1FFFFFF)});", out)
        elif n in ("mfc2", "cfc2"):
            rd = "gte_read_data" if n == "mfc2" else "gte_read_ctrl"
            self._prep(out)
            res = []
            self._wr(i.rt, "v", res)
            out.append(f"{{ PSX_SHARD_SYNC(); g_shard_svc.psx_gte_read(ctx, {i.rt}u); "
                       f"const uint32_t v = g_shard_svc.{rd}(ctx, {i.rd}u); PSX_SHARD_OPEN(); ldq = 0; {' '.join(res)} "
                       f"{self._pgxp('cop2', f'{w}, v, 0u')} }}")
            self._forget()
        else:
            wr = "gte_write_data" if n == "mtc2" else "gte_write_ctrl"
            v = self._rd(i.rt, out)
            self._prep(out)
            out.append(f"{{ const uint32_t v = {v}; PSX_SHARD_SYNC(); g_shard_svc.psx_gte_stall(ctx); "
                       f"g_shard_svc.{wr}(ctx, {i.rd}u, v); PSX_SHARD_OPEN(); {self._pgxp('cop2', f'{w}, v, 0u')} }}")

    def insn(self, i, out):
        k = i.kind
        if k == mips.LOAD:
            self._load(i, out)
        elif k == mips.STORE:
            self._store(i, out)
        elif k == mips.ALU:
            self._duties(i, out)
            self._alu(i, out)
        elif k == mips.MULDIV:
            self._duties(i, out)
            self._muldiv(i, out)
        elif k == mips.HILO:
            self._duties(i, out)
            self._hilo(i, out)
        elif k == mips.COP0:
            self._cop0(i, out)
        elif k == mips.COP2:
            self._cop2(i, out)
        elif k == mips.NOP:
            self._duties(i, out)
        else:
            raise AssertionError(f"{i!r} is not a straight-line instruction")

    # ---- block ends ---------------------------------------------------------------------------------------------
    def _safe_point(self, target, out):
        # Everything the block held is in the context by now (a block end writes back before its edges). A quiet
        # safe point reaches neither the cycle sink nor the gate.
        out += [f"if (!PSX_SHARD_QUIET()) {{ PSX_SHARD_SYNC(); g_shard_svc.psx_check_interrupts_at(ctx, {target}); "
                "if (*bail) goto L_exit; PSX_SHARD_OPEN(); ldq = 0; }"]

    def _leave(self, target, out):
        self._safe_point(target, out)
        out += [f"ctx->pc = {target};", "goto L_exit;"]

    def _edge(self, kind_addr, out):
        kind, t = kind_addr
        if kind == "body":
            self._safe_point(hx(t), out)
            out.append(f"goto {self._label(t)};")
        else:
            self._leave(hx(t), out)

    def _transfer(self, fn, b, out):
        br, slot = b.insns[-2], b.insns[-1]
        if _odd_delay_slot(slot):
            out.append(self._handoff(br.pc))
            return
        k, n, link = br.kind, br.name, hx(br.pc + 8)
        if k in (mips.JR, mips.JALR):
            out.append(f"if ({self._rd(br.rs, out)} & 3u) {self._handoff(br.pc)}")
        self._duties(br, out)
        out.append("{")
        if k == mips.BRANCH:
            ra = self._rd(br.rs, out)
            rb = self._rd(br.rt, out) if n in ("beq", "bne") else "0u"
            cond = {"beq": f"{ra} == {rb}", "bne": f"{ra} != {rb}", "blez": f"(int32_t){ra} <= 0",
                    "bgtz": f"(int32_t){ra} > 0", "bltz": f"(int32_t){ra} < 0", "bgez": f"(int32_t){ra} >= 0",
                    "bltzal": f"(int32_t){ra} < 0", "bgezal": f"(int32_t){ra} >= 0"}[n]
            if not br.always_taken:
                out.append(f"const int taken = {cond};")
            if n in ("bltzal", "bgezal"):
                self._wr(31, link, out)
            self.insn(slot, out)
            self._prep(out)
            taken = []
            self._edge(self.an.edge_kind(fn, br.target), taken)
            if br.always_taken:
                out += taken
            else:
                out.append("if (taken) {")
                out += ["    " + x for x in taken]
                out.append("}")
                self._edge(self.an.edge_kind(fn, br.pc + 8), out)
        elif k == mips.JUMP:
            self.insn(slot, out)
            self._prep(out)
            self._edge(self.an.jump_kind(fn, br.target), out)
        elif k == mips.CALL:
            self._wr(31, link, out)
            self.insn(slot, out)
            self._prep(out)
            self._leave(hx(br.target), out)
        else:
            out.append(f"const uint32_t target = {self._rd(br.rs, out)};")
            if k == mips.JALR and br.rd:
                self._wr(br.rd, link, out)
            self.insn(slot, out)
            self._prep(out)
            self._leave("target", out)
        out.append("}")

    def _block_end(self, fn, b, out):
        kind, x = b.end
        if kind == "fall":
            self._prep(out)
            return
        if kind == "transfer":
            self._transfer(fn, b, out)
        elif kind in ("external", "missing", "exit"):
            self._prep(out)
            self._leave(hx(x), out)
        elif kind == "trap":
            self._prep(out)
            if x.kind == mips.BREAK:
                out += [f"ctx->pc = {hx(x.pc)};", "goto L_exit;"]
                return
            self._duties(x, out)
            self._model(out)
            out.append(f"ctx->pc = {hx(x.pc)};")
            out.append(f"PSX_SHARD_SYNC(); if (g_shard_svc.psx_syscall(ctx, {hx(x.code)}) || ctx->pc != 0) "
                       "goto L_exit;")
            out.append("if (*bail) goto L_exit;")
            out.append("PSX_SHARD_OPEN(); ldq = 0;")
            self._regs_reset()  # the handler ran guest code on the context
            self._edge(self.an.edge_kind(fn, x.pc + 4), out)
        elif kind == "cop0":
            self._prep(out)
            self._edge(self.an.edge_kind(fn, x.pc + 4), out)
        elif kind == "baddelay":
            out.append(self._handoff(x.pc))
        else:
            raise AssertionError(kind)

    # ---- bodies ---------------------------------------------------------------------------------------------------
    def _slice(self, b):
        return (f"if (PSX_SHARD_SLICE) {{ PSX_SHARD_SYNC(); "
                f"if (g_shard_svc.psx_slice_block(ctx, {hx(b.start)}, {len(b.insns)}u, 0)) goto L_exit; "
                "PSX_SHARD_OPEN(); ldq = 0; }")

    def _block(self, fn, b, falls_in, after_store_in):
        """The block's code after its entry label, and the code of its fall-through entry (None without one)."""
        self.block_addr = b.start
        self._forget()
        self._regs_reset()
        self.model = []
        self.after_store = False
        prologue, fall = [], None
        if b.insns[0].kind != mips.BREAK:  # such a block only leaves, for the interpreter to run the BREAK
            # Entered from outside the block (a branch, the resume switch) its first word may miss; entered by
            # falling through from the word before it in the same line, nothing between could evict that line.
            prologue = [self._slice(b), self._fetch(b.start)]
            if falls_in and not self.uncached and b.start & 0xC:
                fall = [self._slice(b)]
                if after_store_in:
                    fall.append(self._fetch(b.start, "ctx->cop0[12] & 0x10000u"))
        # Whether a load is still in flight is asked again wherever control may come from elsewhere.
        lines = ["if (!PSX_SHARD_LDQ) ldq = psx_shard_ld_quiet(ctx);"]
        straight = b.insns[:-2] if b.end[0] == "transfer" else b.insns
        if b.end[0] in ("baddelay", "trap"):
            straight = b.insns[:-1]
        for i in straight:
            self.insn(i, lines)
        self._block_end(fn, b, lines)
        return prologue, fall, lines, b.end[0] == "fall" and self.after_store

    def function(self, fn):
        self.fn = fn
        self.used = set()
        self.regs = set()
        starts_with_break = {b.start for b in fn.blocks if b.insns[0].kind == mips.BREAK}
        resume = [b.start for b in fn.blocks if b.start not in starts_with_break]
        for a in resume:
            self._label(a)
        self._label(fn.entry)
        emitted, falls_in, after_store = [], False, False
        for b in fn.blocks:
            prologue, fall, lines, after_store = self._block(fn, b, falls_in, after_store)
            emitted.append((b, prologue, fall, lines))
            falls_in = b.end[0] == "fall"
        out = [f"PSX_SHARD_EXPORT void func_{fn.entry:08X}(CPUState* ctx) {{",
               "    uint32_t acc = 0; /* cycles of this body not yet reported */",
               "    int* const bail = g_psx_call_bail_p;",
               "    const uint32_t sw = PSX_SHARD_SWITCHES(); /* read once: they change between bodies */",
               "    int ldq = 0; /* no load in flight (psx_shard_ld_quiet) */",
               "    PSX_SHARD_OPEN();"]
        if self.regs:
            out.append("    uint32_t " + ", ".join(f"r{r}_" for r in sorted(self.regs)) + ";")
        out += ["    (void)bail, (void)sw;",
                "    if (ctx->pc != 0) {",
                "        const uint32_t resume = ctx->pc;",
                "        ctx->pc = 0;",
                "        switch (resume) {"]
        out += [f"        case {hx(a)}: goto E_{a:08X};" for a in resume]
        out += ["        default:",
                "            ctx->pc = resume;",
                "            psx_shard_report(0);",
                f"            g_shard_svc.psx_native_bad_entry(ctx, {hx(fn.entry)}, resume);",
                "            return;",
                "        }",
                "    }",
                f"    goto E_{fn.entry:08X};"]
        for b, prologue, fall, lines in emitted:
            if fall is not None:
                out += ["    " + x for x in fall]
                out.append(f"    goto W_{b.start:08X};")
            if b.start in self.used:
                out.append(f"E_{b.start:08X}:")
            out += ["    " + x for x in prologue]
            if fall is not None:
                out.append(f"W_{b.start:08X}:")
            out += ["    " + x for x in lines]
        out += ["L_exit:", "    psx_shard_report(acc);", "}"]
        return "\n".join(out) + "\n"


def parse_address(text, what):
    try:
        v = int(text, 16)  # with or without 0x
    except ValueError:
        raise OverlayError(f"{what} {text!r} is not a hexadecimal address") from None
    if not 0 <= v <= 0xFFFFFFFF:
        raise OverlayError(f"{what} {text!r} is not a 32-bit address")
    return v


def generate_overlay(window, base, entries, segment, outdir, source="window"):
    """window: the guest bytes; base: the guest address of its first byte (any segment); entries: guest
    addresses (any segment) of the functions to export. Returns (written paths, analysis)."""
    if segment not in SEGMENTS:
        raise OverlayError(f"segment {segment!r} is not kuseg, kseg0 or kseg1")
    if not window:
        raise OverlayError("the window is empty")
    if base & 3 or len(window) & 3:
        raise OverlayError("the window must start on a word and hold whole words")
    phys = base & 0x1FFFFFFF
    if phys + len(window) > RAM_LIMIT:
        raise OverlayError(f"the window 0x{phys:08X}+0x{len(window):X} does not lie in main RAM")
    if not entries:
        raise OverlayError("no entry given")
    space = OverlaySpace(window, base, segment)
    seeds = []
    for e in entries:
        a = space.form(e)
        if space.word(a) is None:
            raise OverlayError(f"entry 0x{e:08X} is not a word of the window")
        seeds.append(a)
    an = analysis.Analysis(space, seeds)
    for e in sorted(an.empty_entries):
        raise OverlayError(f"entry 0x{e:08X} has no code: its word 0x{space.word(e):08X} is no MIPS I instruction")
    em = OverlayEmitter(an, space)
    parts = [HEADER_NOTE.format(source=source),
             f"/* Overlay shard bodies ({segment}, window 0x{space.lo:08X}-0x{space.hi:08X}); the prelude"
             " defines every name they use. */",
             '#include "overlay_prelude.h"', ""]
    parts += [em.function(an.functions[e]) for e in sorted(an.functions)]
    os.makedirs(outdir, exist_ok=True)
    path = os.path.join(outdir, OUTPUT_FILE)
    data = "\n".join(parts).encode("utf-8")
    written = [path]
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return written, an
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    return written, an
