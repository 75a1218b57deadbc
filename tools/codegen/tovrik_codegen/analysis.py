"""Function discovery and basic blocks over a code space.

A code space answers, for a guest run address (the address the CPU executes the code at), the instruction word
there or None. Discovery starts from the given entries and every JAL target; a J that leaves the range between
its function's entry and the next known entry is a tail call and makes its target an entry too. The walk of a
function follows fall-through, branches and in-range jumps; reaching another function's entry is a transfer
into that function. The entry set grows until it stops changing, so the result does not depend on the order in
which functions were found.
"""

from . import mips


class Block:
    __slots__ = ("start", "insns", "end")

    def __init__(self, start):
        self.start = start
        self.insns = []   # decoded instructions in guest order (delay slot included)
        # How the block ends:
        #   ("fall", next)          falls into the next block of the same body
        #   ("transfer", insn)      ends with this control transfer (its delay slot is insns[-1])
        #   ("external", addr)      falls into another function's entry
        #   ("missing", addr)       falls into code the generator did not compile
        #   ("exit", addr)          falls out of the code space (the dispatcher decides)
        #   ("trap", insn)          SYSCALL or BREAK, continuing at insn.pc + 4
        #   ("cop0", insn)          MTC0 to SR or Cause, continuing at insn.pc + 4 after a safe point
        #   ("baddelay", insn)      a control transfer with a control transfer in its delay slot
        #   ("reserved", insn)      a reserved opcode (insns[-1]), which raises the reserved-instruction exception
        #   ("coprocessor", insn)   a word of an absent coprocessor (insns[-1]): the coprocessor-unusable exception
        #                           while SR makes it unusable, else continuing at insn.pc + 4
        self.end = None

    @property
    def loads(self):
        return sum(1 for i in self.insns if i.kind == mips.LOAD)

    @property
    def cost(self):
        return len(self.insns) + 2 * self.loads


class Function:
    __slots__ = ("entry", "blocks", "addrs", "targets")

    def __init__(self, entry):
        self.entry = entry
        self.blocks = []      # sorted by start
        self.addrs = set()    # every instruction address the body was built from
        self.targets = set()  # addresses this body transfers to outside itself (for stubs)

    def code_ranges(self):
        """Contiguous byte ranges of the guest code this body was compiled from: [(start, length)]."""
        out = []
        for a in sorted(self.addrs):
            if out and out[-1][0] + out[-1][1] == a:
                out[-1] = (out[-1][0], out[-1][1] + 4)
            else:
                out.append((a, 4))
        return out

    def block_starts(self):
        return [b.start for b in self.blocks]


JR_RA = 0x03E00008


class AnalysisError(Exception):
    pass


def _ends_block_after(insn):
    """Instructions after which a new block starts (besides control transfers with their delay slot)."""
    if insn.kind in (mips.SYSCALL, mips.BREAK):
        return True
    return insn.kind == mips.COP0 and insn.name == "mtc0" and insn.rd in (12, 13)


def _track_const(consts, insn):
    n = insn.name
    if n == "lui":
        value = insn.imm << 16
    elif n in ("addiu", "ori") and insn.rs in consts:
        value = (consts[insn.rs] + insn.simm) if n == "addiu" else (consts[insn.rs] | insn.imm)
    else:
        value = None
    d = mips.dest_reg(insn)
    if d:
        consts.pop(d, None)
    if value is not None and insn.rt:
        consts[insn.rt] = value & 0xFFFFFFFF


class Analysis:
    """Discovers the functions of one code space.

    space.word(addr) -> int or None; space.canonical_target(addr) -> the run address for a J/JAL target that
    lies in compiled code, or None when the target is outside it.

    reserved_traps: a reserved opcode ends its block as the exception it raises (the body holds its word; nothing
    after it is walked, as after any other word that is no instruction), and a word of an absent coprocessor ends
    its block as the check of its coprocessor's usability, the code after it going on. A control transfer whose
    delay slot holds either word is left out of the body (the interpreter runs it, naming the branch in the
    exception as the console does). Without it these words are not compiled. Such a transfer at a function's first
    word leaves the whole function to the interpreter: it is no entry (a call to it goes through the dispatcher,
    which finds no compiled code there), so the call takes the exception exactly as interpreted code takes it.
    """

    def __init__(self, space, entries, reserved_traps=False):
        self.space = space
        self.reserved_traps = reserved_traps
        seeds = set()
        for e in entries:
            c = space.canonical_target(e)
            if c is None or space.word(c) is None:
                raise AnalysisError(f"entry point 0x{e:08X} is not in the code")
            if not self._slot_only_interpreted(self._decode(c)):
                seeds.add(c)
        self.entries = seeds
        self.functions = {}
        self.missing = set()
        self._run()

    def _decode(self, addr):
        w = self.space.word(addr)
        if w is None:
            return None
        return mips.decode(addr, w)

    def _is_trap_word(self, insn):
        return self.reserved_traps and insn.name == "reserved"

    def _is_coprocessor_word(self, insn):
        return self.reserved_traps and insn.name == "coprocessor"

    def _slot_only_interpreted(self, insn):
        """A control transfer whose delay slot holds a word the body cannot run (it raises an exception that must
        name the transfer): only the interpreter runs it."""
        if not insn.has_delay_slot:
            return False
        slot = self._decode(insn.pc + 4)
        return slot is not None and (self._is_trap_word(slot) or self._is_coprocessor_word(slot))

    def _add_entry(self, c):
        """c becomes a function's entry, unless its first word is a transfer only the interpreter runs."""
        d = self._decode(c)
        if d is None or not self._slot_only_interpreted(d):
            self.entries.add(c)

    def _run(self):
        # Grow the entry set to a fixed point, then build every function once more against the final set.
        while True:
            before = set(self.entries)
            for e in sorted(before):
                self._walk(e, grow=True)
            if self.entries == before:
                break
        self.functions = {}
        self.missing = set()
        # An entry whose first word is no MIPS I instruction has no body to compile: it stays out of the
        # functions, and the flavours decide whether that is an error.
        self.empty_entries = set()
        for e in sorted(self.entries):
            fn = self._build(e)
            if fn.blocks:
                self.functions[e] = fn
            else:
                self.empty_entries.add(e)

    def _next_entry(self, e):
        later = [x for x in self.entries if x > e]
        return min(later) if later else None

    def _classify_jump(self, e, limit, target):
        """'body' when a J target stays in this function, 'entry' when it is (or becomes) a function entry,
        'exit' when it leaves the code space."""
        c = self.space.canonical_target(target)
        if c is None or self.space.word(c) is None:
            return "exit", target
        if c in self.entries and c != e:
            return "entry", c
        if c == e or (e <= c and (limit is None or c < limit)):
            return "body", c
        return "newentry", c

    def _walk(self, e, grow):
        """Visit the body of the function at e; with grow, add JAL targets and tail-call targets to the entries.
        Returns (visited instruction addresses, block leaders)."""
        limit = self._next_entry(e)
        visited = set()
        leaders = {e}
        stack = [e]
        built = set()          # every address built in place in this body
        scanned = set()
        table_jump = False     # the body has a JR through a register loaded at run time
        while True:
            if not stack and table_jump:
                for c in sorted(built - scanned):
                    scanned.add(c)
                    for t in self._table_targets(e, limit, c):
                        if t not in leaders:
                            leaders.add(t)
                            stack.append(t)
            if not stack:
                break
            a = stack.pop()
            consts = {}  # registers holding an address built by lui/addiu or lui/ori on this path
            while True:
                if a in visited:
                    break
                if a != e and a in self.entries:
                    break
                insn = self._decode(a)
                # (Not an entry's own word: a function that starts with no instruction has no body.)
                if insn is not None and a != e and self._is_trap_word(insn):
                    visited.add(a)
                    break
                if insn is not None and self._is_coprocessor_word(insn):
                    visited.add(a)
                    leaders.add(a + 4)
                    a += 4
                    continue
                if insn is None or insn.kind == mips.INVALID:
                    break
                if a != e and self._slot_only_interpreted(insn):
                    break
                visited.add(a)
                if insn.has_delay_slot:
                    slot = self._decode(a + 4)
                    if slot is not None and slot.kind != mips.INVALID:
                        visited.add(a + 4)
                    if slot is None or slot.kind == mips.INVALID or slot.has_delay_slot:
                        break
                    if insn.kind == mips.BRANCH:
                        c = insn.target
                        if c in self.entries and c != e:
                            pass
                        elif self.space.word(c) is not None:
                            leaders.add(c)
                            stack.append(c)
                        if insn.always_taken:
                            break
                    elif insn.kind == mips.JUMP:
                        kind, c = self._classify_jump(e, limit, insn.target)
                        if kind == "body":
                            leaders.add(c)
                            stack.append(c)
                        elif kind == "newentry" and grow:
                            self._add_entry(c)
                        break
                    elif insn.kind == mips.CALL:
                        c = self.space.canonical_target(insn.target)
                        if grow and c is not None and self.space.word(c) is not None:
                            d = self._decode(c)
                            if d is not None and d.kind != mips.INVALID:
                                self._add_entry(c)
                    elif insn.kind == mips.JALR:
                        # A call through an address built in place (la; jalr) names a function entry.
                        c = self.space.canonical_target(consts.get(insn.rs, -1) & 0xFFFFFFFF)
                        if grow and insn.rs in consts and c is not None:
                            d = self._decode(c)
                            if d is not None and d.kind != mips.INVALID:
                                self._add_entry(c)
                    elif insn.kind == mips.JR:
                        if insn.rs != 31 and insn.rs not in consts:
                            table_jump = True
                        # A jump through an address built in place (la; jr) is a jump to that address.
                        if insn.rs in consts and insn.rs != 31:
                            kind, c = self._classify_jump(e, limit, consts[insn.rs])
                            if kind == "body":
                                leaders.add(c)
                                stack.append(c)
                            elif kind == "newentry" and grow:
                                self._add_entry(c)
                        break
                    consts = {}
                    nxt = a + 8
                    leaders.add(nxt)
                    a = nxt
                    continue
                _track_const(consts, insn)
                if insn.kind == mips.ALU and mips.dest_reg(insn) in consts:
                    built.add(consts[mips.dest_reg(insn)])
                if _ends_block_after(insn):
                    leaders.add(a + 4)
                a += 4
        if grow:
            # A function pointer taken in place (la t0, callback; sw t0, ...) names a function when it points just
            # past the return of the code before it.
            for c in sorted(built):
                if self._looks_like_function_start(c):
                    self._add_entry(c)
        return visited, leaders

    def _looks_like_function_start(self, c):
        if self.space.canonical_target(c) is None or c in self.entries:
            return False
        d = self._decode(c)
        if d is None or d.kind == mips.INVALID:
            return False
        # jr ra, its delay slot, then at most two words of padding.
        for pad in range(3):
            ret = c - 8 - 4 * pad
            if self.space.word(ret) == JR_RA and all(self.space.word(c - 4 * k) == 0 for k in range(1, pad + 1)):
                return True
        return False

    JUMP_TABLE_LIMIT = 4096

    def _table_targets(self, e, limit, base):
        """Words of a jump table at base: consecutive addresses of code inside the function's range."""
        out = []
        if base & 3:
            return out
        for k in range(self.JUMP_TABLE_LIMIT):
            w = self.space.word(base + 4 * k)
            if w is None or w & 3 or w < e or (limit is not None and w >= limit) or self.space.word(w) is None:
                break
            d = self._decode(w)
            if d.kind == mips.INVALID or (w != e and w in self.entries):
                break
            out.append(w)
        return out

    def _build(self, e):
        visited, leaders = self._walk(e, grow=False)
        fn = Function(e)
        fn.addrs = set(visited)
        limit = self._next_entry(e)
        starts = sorted(x for x in leaders if x in visited)
        for s in starts:
            b = Block(s)
            a = s
            while True:
                insn = self._decode(a)
                b.insns.append(insn)
                if self._is_trap_word(insn):
                    b.end = ("reserved", insn)
                    break
                if self._is_coprocessor_word(insn):
                    b.end = ("coprocessor", insn)
                    self._note_fall(fn, e, a + 4, visited)
                    break
                if insn.has_delay_slot:
                    slot = self._decode(a + 4)
                    if slot is None or slot.kind == mips.INVALID or slot.has_delay_slot:
                        b.end = ("baddelay", insn)
                        break
                    b.insns.append(slot)
                    b.end = ("transfer", insn)
                    self._note_transfer(fn, e, limit, insn)
                    break
                if _ends_block_after(insn):
                    b.end = ("trap", insn) if insn.kind in (mips.SYSCALL, mips.BREAK) else ("cop0", insn)
                    self._note_fall(fn, e, a + 4, visited)
                    break
                nxt = a + 4
                if nxt in leaders and nxt in visited:
                    b.end = ("fall", nxt)
                    break
                if nxt not in visited:
                    b.end = self._note_fall(fn, e, nxt, visited)
                    break
                a = nxt
            fn.blocks.append(b)
        return fn

    def _fall_kind(self, e, addr, visited):
        if addr in visited:
            return ("fall", addr)
        if addr != e and addr in self.entries:
            return ("external", addr)
        if self.space.word(addr) is None:
            return ("exit", addr)
        return ("missing", addr)

    def _note_fall(self, fn, e, addr, visited):
        end = self._fall_kind(e, addr, visited)
        if end[0] == "missing":
            self.missing.add(addr)
        if end[0] in ("external", "missing"):
            fn.targets.add(addr)
        return end

    def _note_transfer(self, fn, e, limit, insn):
        if insn.kind == mips.BRANCH:
            for t in (insn.target,) if insn.always_taken else (insn.target, insn.pc + 8):
                if t not in fn.addrs:
                    self._note_fall(fn, e, t, fn.addrs)
        elif insn.kind == mips.JUMP:
            kind, c = self._classify_jump(e, limit, insn.target)
            if kind == "entry":
                fn.targets.add(c)
            elif kind != "exit" and c not in fn.addrs:
                # Code the body does not hold and no function starts at (a transfer only the interpreter runs):
                # the missing-target stub leaves it to the dispatcher.
                self._note_fall(fn, e, c, fn.addrs)
        elif insn.kind in (mips.CALL, mips.JALR):
            if insn.pc + 8 not in fn.addrs:
                self._note_fall(fn, e, insn.pc + 8, fn.addrs)

    def jump_kind(self, fn, target):
        """How the body of fn treats a J target: ('body', a), ('entry', a), ('exit', a)."""
        c = self.space.canonical_target(target)
        if c is None or self.space.word(c) is None:
            return ("exit", target)
        if c in fn.addrs and (c == fn.entry or c not in self.entries):
            return ("body", c)
        if c in self.entries:
            return ("entry", c)
        return ("missing", c)

    def edge_kind(self, fn, addr):
        """How the body of fn treats a branch target or fall-through address."""
        if addr in fn.addrs and (addr == fn.entry or addr not in self.entries):
            return ("body", addr)
        if addr in self.entries:
            return ("entry", addr)
        if self.space.word(addr) is None:
            return ("exit", addr)
        return ("missing", addr)
