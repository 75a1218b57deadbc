"""R3000A instruction decoding: one word to a small record the analysis and the emitter share.

Only MIPS I opcodes the console's CPU executes are decoded; anything else decodes as kind INVALID, so the
analysis stops at data that happens to follow code. SPECIAL functions without a definition and COP0 operations
other than RFE decode as NOP-like no-ops, as the interpreter treats them.
"""

# Kinds. A control transfer has a delay slot unless noted.
ALU = "alu"          # writes a GPR from GPRs/immediates
LOAD = "load"
STORE = "store"
MULDIV = "muldiv"    # MULT/MULTU/DIV/DIVU
HILO = "hilo"        # MFHI/MFLO/MTHI/MTLO
BRANCH = "branch"    # conditional, PC-relative (REGIMM links included)
JUMP = "jump"        # J
CALL = "call"        # JAL
JR = "jr"
JALR = "jalr"
SYSCALL = "syscall"  # no delay slot
BREAK = "break"      # no delay slot
COP0 = "cop0"
COP2 = "cop2"
NOP = "nop"          # undefined SPECIAL functions: executed as no-ops
INVALID = "invalid"

TRANSFERS = frozenset({BRANCH, JUMP, CALL, JR, JALR})

_SPECIAL = {
    0x00: "sll", 0x02: "srl", 0x03: "sra", 0x04: "sllv", 0x06: "srlv", 0x07: "srav", 0x08: "jr", 0x09: "jalr",
    0x0C: "syscall", 0x0D: "break", 0x10: "mfhi", 0x11: "mthi", 0x12: "mflo", 0x13: "mtlo", 0x18: "mult",
    0x19: "multu", 0x1A: "div", 0x1B: "divu", 0x20: "add", 0x21: "addu", 0x22: "sub", 0x23: "subu", 0x24: "and",
    0x25: "or", 0x26: "xor", 0x27: "nor", 0x2A: "slt", 0x2B: "sltu",
}
_PRIMARY = {
    0x02: "j", 0x03: "jal", 0x04: "beq", 0x05: "bne", 0x06: "blez", 0x07: "bgtz", 0x08: "addi", 0x09: "addiu",
    0x0A: "slti", 0x0B: "sltiu", 0x0C: "andi", 0x0D: "ori", 0x0E: "xori", 0x0F: "lui", 0x20: "lb", 0x21: "lh",
    0x22: "lwl", 0x23: "lw", 0x24: "lbu", 0x25: "lhu", 0x26: "lwr", 0x28: "sb", 0x29: "sh", 0x2A: "swl",
    0x2B: "sw", 0x2E: "swr", 0x32: "lwc2", 0x3A: "swc2",
}
_REGIMM = {0x00: "bltz", 0x01: "bgez", 0x10: "bltzal", 0x11: "bgezal"}

_KIND = {
    "jr": JR, "jalr": JALR, "syscall": SYSCALL, "break": BREAK, "mfhi": HILO, "mthi": HILO, "mflo": HILO,
    "mtlo": HILO, "mult": MULDIV, "multu": MULDIV, "div": MULDIV, "divu": MULDIV, "j": JUMP, "jal": CALL,
    "beq": BRANCH, "bne": BRANCH, "blez": BRANCH, "bgtz": BRANCH, "bltz": BRANCH, "bgez": BRANCH,
    "bltzal": BRANCH, "bgezal": BRANCH, "lb": LOAD, "lh": LOAD, "lwl": LOAD, "lw": LOAD, "lbu": LOAD,
    "lhu": LOAD, "lwr": LOAD, "lwc2": LOAD, "sb": STORE, "sh": STORE, "swl": STORE, "sw": STORE, "swr": STORE,
    "swc2": STORE,
}


class Insn:
    """One decoded instruction at a known address."""

    __slots__ = ("pc", "word", "name", "kind", "rs", "rt", "rd", "sa", "imm", "simm", "target")

    def __init__(self, pc, word):
        self.pc = pc
        self.word = word
        self.rs = (word >> 21) & 31
        self.rt = (word >> 16) & 31
        self.rd = (word >> 11) & 31
        self.sa = (word >> 6) & 31
        self.imm = word & 0xFFFF
        self.simm = self.imm - 0x10000 if self.imm & 0x8000 else self.imm
        self.target = None
        self.name, self.kind = _decode(word)
        if self.kind == BRANCH:
            self.target = (pc + 4 + (self.simm << 2)) & 0xFFFFFFFF
        elif self.kind in (JUMP, CALL):
            self.target = ((pc + 4) & 0xF0000000) | ((word & 0x03FFFFFF) << 2)

    @property
    def has_delay_slot(self):
        return self.kind in TRANSFERS

    @property
    def always_taken(self):
        """BEQ r, r and BGEZ/BGEZAL r0: the fall-through path is never taken."""
        return (self.name == "beq" and self.rs == self.rt) or (self.name in ("bgez", "bgezal") and self.rs == 0)

    @property
    def code(self):
        """The 20-bit code field of SYSCALL and BREAK."""
        return (self.word >> 6) & 0xFFFFF

    def __repr__(self):
        return f"Insn({self.pc:#010x}, {self.word:#010x}, {self.name})"


# Primary opcodes MIPS I leaves unassigned (the coprocessor forms of absent coprocessors are not among them): the
# R3000A raises the reserved-instruction exception for them. They decode as INVALID named "reserved", so that only
# an analysis that asks for it treats one as an instruction (see Analysis).
RESERVED_PRIMARY = frozenset(list(range(0x14, 0x20)) + [0x27, 0x2C, 0x2D, 0x2F] + list(range(0x34, 0x38)) +
                             list(range(0x3C, 0x40)))


# Coprocessors 1 and 3 (every form) and the loads and stores of coprocessors 0, 1 and 3: none is attached to the
# console's CPU, so such a word raises the coprocessor-unusable exception while SR makes its coprocessor unusable
# and does nothing otherwise. They decode as INVALID named "coprocessor" (see Analysis), coprocessor_of() naming it.
COPROCESSOR_PRIMARY = frozenset({0x11, 0x13, 0x30, 0x31, 0x33, 0x38, 0x39, 0x3B})


def coprocessor_of(insn):
    return (insn.word >> 26) & 3


def _decode(word):
    op = word >> 26
    if op in COPROCESSOR_PRIMARY:
        return "coprocessor", INVALID
    if op == 0:
        funct = word & 0x3F
        name = _SPECIAL.get(funct)
        if name is None:
            return "nop_special", NOP
        return name, _KIND.get(name, ALU)
    if op == 1:
        name = _REGIMM.get((word >> 16) & 31)
        return (name, BRANCH) if name else ("invalid", INVALID)
    if op == 0x10:
        rs = (word >> 21) & 31
        if rs == 0:
            return "mfc0", COP0
        if rs == 4:
            return "mtc0", COP0
        if rs == 0x10 and (word & 0x3F) == 0x10:
            return "rfe", COP0
        if rs & 0x10:
            # Any other operation with CO set: the console's COP0 has no TLB, and the operation does nothing.
            return "cop0_nop", NOP
        return "invalid", INVALID
    if op == 0x12:
        rs = (word >> 21) & 31
        if rs & 0x10:
            return "cop2", COP2
        names = {0: "mfc2", 2: "cfc2", 4: "mtc2", 6: "ctc2"}
        if rs in names:
            return names[rs], COP2
        return "invalid", INVALID
    name = _PRIMARY.get(op)
    if name is None:
        return ("reserved" if op in RESERVED_PRIMARY else "invalid"), INVALID
    return name, _KIND.get(name, ALU)


def decode(pc, word):
    return Insn(pc, word)


def is_load(insn):
    return insn.kind == LOAD


def dest_reg(insn):
    """The general register an instruction writes (0 when none)."""
    k, n = insn.kind, insn.name
    if k == ALU:
        return insn.rd if insn.word >> 26 == 0 else insn.rt
    if k == LOAD and n != "lwc2":
        return insn.rt
    if k == HILO and n in ("mfhi", "mflo"):
        return insn.rd
    if n in ("mfc0", "mfc2", "cfc2"):
        return insn.rt
    if k == CALL or n in ("bltzal", "bgezal"):
        return 31
    if k == JALR:
        return insn.rd
    return 0
