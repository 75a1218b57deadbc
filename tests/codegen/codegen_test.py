"""Unit tests of the code generator: decoding, discovery and blocks, the generated tables, refusals, reproducible
output, and a compile of both flavours' output against the contract headers."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

from tovrik_codegen import analysis, generate, inputs, mips

SRC = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BASE = 0x80010000


# ---- encoders, enough to write small programs (the test ROM builder's) -----------------------------------------
from make_test_bios import I, J, R  # noqa: E402


def BR(op, rs, rt, pc, target):
    return I(op, rs, rt, (target - pc - 4) >> 2)


NOP = 0
JR_RA = R(8, rs=31)


def image(words_at, size=0x100):
    """Bytes of an image at BASE with the given {offset: word}."""
    buf = bytearray(size)
    for off, w in words_at.items():
        struct.pack_into("<I", buf, off, w)
    return bytes(buf)


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def exe_bytes(img, entry=BASE, load=BASE):
    hdr = bytearray(0x800)
    hdr[:8] = b"PS-X EXE"
    struct.pack_into("<IIII", hdr, 0x10, entry, 0, load, len(img))
    return bytes(hdr) + img


class Space(generate.TitleSpace):
    def __init__(self, img):
        self.lo, self.hi, self.image = BASE, BASE + len(img), img


# A title: the entry calls f, branches over a load, then tail-jumps to g beyond f; f falls through into g; h is
# only reached through an address built in place; 0x80 holds a word that is no instruction.
PROGRAM = {
    0x00: J(3, BASE + 0x40),                       # jal f
    0x04: NOP,
    0x08: BR(4, 4, 0, BASE + 0x08, BASE + 0x14),   # beq a0, zero, +0x14
    0x0C: I(9, 0, 2, 1),                           # addiu v0, zero, 1 (delay slot)
    0x10: I(0x23, 4, 8, 0),                        # lw t0, 0(a0)
    0x14: I(0x0F, 0, 12, BASE >> 16),              # lui t4, hi(h)
    0x18: I(9, 12, 12, 0x70),                      # addiu t4, t4, lo(h)
    0x1C: R(9, rs=12, rd=31),                      # jalr t4
    0x20: NOP,
    0x24: J(2, BASE + 0x60),                       # j g
    0x28: NOP,
    0x40: I(9, 4, 2, 1),                           # f: addiu v0, a0, 1
    0x44: BR(5, 2, 0, BASE + 0x44, BASE + 0x80),   # bne v0, zero, bad
    0x48: NOP,
    0x4C: I(8, 2, 2, 0x7FFF),                      # addi v0, v0, 0x7FFF   (falls into g)
    0x50: I(0x29, 4, 2, 2),                        # sh v0, 2(a0)
    0x60: JR_RA,                                   # g: jr ra
    0x64: NOP,
    0x70: JR_RA,                                   # h: jr ra
    0x74: I(9, 0, 2, 7),
    0x80: 0x04020000,                              # not an instruction (REGIMM rt 2: none such)
}

# PGXP forms: a loop of one hooked block whose view reopens three times (after an LWL and a DIV, inside a LW's
# slow path), then a hooked block outside any loop.
PGXP_PROGRAM = {
    0x00: I(0x22, 4, 12, 1),                       # loop: lwl t4, 1(a0): merges t4's old value
    0x04: I(9, 12, 2, 1),                          # addiu v0, t4, 1
    0x08: I(0x23, 4, 8, 0),                        # lw t0, 0(a0)
    0x0C: I(9, 8, 3, 1),                           # addiu v1, t0, 1
    0x10: R(0x1A, rs=4, rt=0),                     # div a0, zero
    0x14: BR(5, 2, 0, BASE + 0x14, BASE),          # bne v0, zero, loop
    0x18: NOP,
    0x1C: JR_RA,
    0x20: I(9, 2, 2, 1),                           # addiu v0, v0, 1 (delay slot)
}


class DecodeTest(unittest.TestCase):
    def test_decode_table(self):
        cases = [  # pc, word, name, kind, target
            (0x80010030, 0x0C004014, "jal", mips.CALL, 0x80010050),
            (0x80010034, 0x1000FFFF, "beq", mips.BRANCH, 0x80010034),
            (0x80010000, 0x04110003, "bgezal", mips.BRANCH, 0x80010010),
            (0x80010000, 0x04100000, "bltzal", mips.BRANCH, 0x80010004),
            (0x80010000, 0x04020000, "invalid", mips.INVALID, None),
            (0xBFC00000, 0x0BF00010, "j", mips.JUMP, 0xBFC00040),
            (0, 0x42000010, "rfe", mips.COP0, None),
            (0, 0x42000011, "cop0_nop", mips.NOP, None),   # CO set, no function: nothing happens
            (0, 0x43E00000, "cop0_nop", mips.NOP, None),
            (0, 0x41000000, "invalid", mips.INVALID, None),    # BC0F
            (0, 0xFC000000, "reserved", mips.INVALID, None),   # raises the reserved-instruction exception
            (0, 0x4C000000, "coprocessor", mips.INVALID, None),  # COP3: no such coprocessor, the usability check
            (0, 0xE0800000, "coprocessor", mips.INVALID, None),  # SWC0
            (0, 0x44080800, "coprocessor", mips.INVALID, None),  # MFC1
            (0, 0x40806000, "mtc0", mips.COP0, None),
            (0, 0x4A000006, "cop2", mips.COP2, None),
            (0, 0x48400000, "cfc2", mips.COP2, None),
            (0, 0x48200000, "invalid", mips.INVALID, None),
            (0, 0x00000001, "nop_special", mips.NOP, None),
            (0, 0xC8000000, "lwc2", mips.LOAD, None),
            (0, 0xCC000000, "coprocessor", mips.INVALID, None),  # LWC3
            (0, 0x0000000C, "syscall", mips.SYSCALL, None),
            (0, 0x0000000D, "break", mips.BREAK, None),
            (0, 0x00A4001A, "div", mips.MULDIV, None),
            (0, 0x88A40000, "lwl", mips.LOAD, None),
            (0, 0xB8A40000, "swr", mips.STORE, None),
        ]
        for pc, word, name, kind, target in cases:
            with self.subTest(word=hex(word)):
                i = mips.decode(pc, word)
                self.assertEqual((i.name, i.kind, i.target), (name, kind, target))

    def test_fields(self):
        i = mips.decode(0, 0x0007FFCD)  # break with the full 20-bit code
        self.assertEqual(i.code, 0x1FFF)
        self.assertTrue(mips.decode(0, 0x10000003).always_taken)       # beq zero, zero
        self.assertFalse(mips.decode(0, 0x10800003).always_taken)      # beq a0, zero
        self.assertTrue(mips.decode(0, 0x04010003).always_taken)       # bgez zero
        self.assertEqual(mips.dest_reg(mips.decode(0, R(9, rs=12, rd=5))), 5)   # jalr t4 into a1
        self.assertEqual(mips.dest_reg(mips.decode(0, 0x0C000000)), 31)


class AnalysisTest(unittest.TestCase):
    def setUp(self):
        self.an = analysis.Analysis(Space(image(PROGRAM)), [BASE])

    def test_functions_from_calls_tail_jumps_and_built_addresses(self):
        self.assertEqual(sorted(self.an.functions), [BASE, BASE + 0x40, BASE + 0x60, BASE + 0x70])
        self.assertEqual(self.an.missing, {BASE + 0x80})

    def test_blocks_and_costs(self):
        main = self.an.functions[BASE]
        blocks = {b.start - BASE: b for b in main.blocks}
        # Entry, the return address of the call, the branch's fall-through and target, the JALR's return.
        self.assertEqual(sorted(blocks), [0x00, 0x08, 0x10, 0x14, 0x24])
        self.assertEqual(blocks[0x10].cost, 1 + 2)          # one load: one cycle plus two
        self.assertEqual(blocks[0x10].end, ("fall", BASE + 0x14))
        self.assertEqual(blocks[0x08].cost, 2)              # branch and its delay slot
        self.assertEqual(blocks[0x24].end[0], "transfer")
        self.assertEqual(self.an.jump_kind(main, BASE + 0x60), ("entry", BASE + 0x60))
        self.assertEqual(main.code_ranges(), [(BASE, 0x2C)])

    def test_fall_into_next_function_and_missing_target(self):
        f = self.an.functions[BASE + 0x40]
        ends = {b.start - BASE: b.end for b in f.blocks}
        self.assertEqual(ends[0x4C], ("external", BASE + 0x60))   # falls into g: a transfer, not a copy
        self.assertEqual(self.an.edge_kind(f, BASE + 0x80), ("missing", BASE + 0x80))
        self.assertNotIn(BASE + 0x60, f.addrs)

    def test_always_taken_branch_has_no_fall_through(self):
        img = image({0x00: 0x10000002, 0x04: NOP, 0x08: 0xFC000000, 0x0C: JR_RA, 0x10: NOP})
        an = analysis.Analysis(Space(img), [BASE])
        self.assertEqual([b.start - BASE for b in an.functions[BASE].blocks], [0x00, 0x0C])
        self.assertEqual(an.missing, set())

    def test_jump_table_targets_become_blocks(self):
        # la t0, table; sll t1, a0, 2; addu t0, t0, t1; lw t0, 0(t0); jr t0 over a table of three case labels,
        # followed by a word that is no address of this function (the end of the table).
        words = {0x00: I(0x0F, 0, 8, BASE >> 16), 0x04: I(9, 8, 8, 0x80), 0x08: R(0, rt=4, rd=9, sa=2),
                 0x0C: R(0x21, rs=8, rt=9, rd=8), 0x10: I(0x23, 8, 8, 0), 0x14: R(8, rs=8), 0x18: NOP,
                 0x20: I(9, 0, 2, 1), 0x24: JR_RA, 0x28: NOP,
                 0x30: I(9, 0, 2, 2), 0x34: JR_RA, 0x38: NOP,
                 0x40: JR_RA, 0x44: I(9, 0, 2, 3),
                 0x80: BASE + 0x20, 0x84: BASE + 0x40, 0x88: BASE + 0x30, 0x8C: 0x12345678}
        an = analysis.Analysis(Space(image(words)), [BASE])
        self.assertEqual([b.start - BASE for b in an.functions[BASE].blocks], [0x00, 0x20, 0x30, 0x40])
        # Without the indirect JR the same words are only data.
        words[0x14] = JR_RA
        an = analysis.Analysis(Space(image(words)), [BASE])
        self.assertEqual([b.start - BASE for b in an.functions[BASE].blocks], [0x00])

    def test_function_pointers_taken_in_place(self):
        # la t0, cb; sw t0, 0(a0); la t1, data; sw t1, 4(a0); jr ra. cb follows a return; data does not.
        words = {0x00: I(0x0F, 0, 8, BASE >> 16), 0x04: I(9, 8, 8, 0x40), 0x08: I(0x2B, 4, 8, 0),
                 0x0C: I(0x0F, 0, 9, BASE >> 16), 0x10: I(9, 9, 9, 0x64), 0x14: I(0x2B, 4, 9, 4),
                 0x18: JR_RA, 0x1C: NOP,
                 0x30: JR_RA, 0x34: NOP, 0x38: NOP,               # some other code's return, then padding
                 0x40: I(9, 0, 2, 9), 0x44: JR_RA, 0x48: NOP,    # cb
                 0x60: I(9, 0, 2, 1), 0x64: I(9, 0, 2, 2)}        # data that decodes as code
        an = analysis.Analysis(Space(image(words)), [BASE])
        self.assertEqual(sorted(an.functions), [BASE, BASE + 0x40])

    def test_reserved_opcode_ends_its_block_as_the_exception_it_raises(self):
        # addiu v0, zero, 1; a reserved opcode; code after it, which is not walked (as after any word that is no
        # instruction): the handler's return there runs interpreted.
        img = image({0x00: I(9, 0, 2, 1), 0x04: 0xFC000000, 0x08: I(9, 2, 2, 2), 0x0C: JR_RA, 0x10: NOP})
        an = analysis.Analysis(Space(img), [BASE], reserved_traps=True)
        f = an.functions[BASE]
        self.assertEqual([(b.start - BASE, b.end[0], len(b.insns)) for b in f.blocks], [(0, "reserved", 2)])
        self.assertEqual(f.code_ranges(), [(BASE, 8)])
        self.assertEqual(an.missing, set())
        self.assertEqual(analysis.Analysis(Space(img), [BASE]).missing, {BASE + 4}, "without the traps: not code")
        # An entry over such a word still has no body, nor does a JAL target there become one.
        self.assertEqual(analysis.Analysis(Space(img), [BASE, BASE + 4], reserved_traps=True).empty_entries,
                         {BASE + 4})
        with tempfile.TemporaryDirectory() as tmp:
            files, _ = generate.generate_title(inputs.read_exe(exe_bytes(img)), tmp, source="t.exe")
            body = read(next(x for x in files if x.endswith("_funcs_000.c")))
        block = body[body.index("B_80010000:"):body.index("L_exit:") if "L_exit:" in body else None]
        self.assertIn("psx_guest_exception(ctx, 10u, 0x80010004u);\n", block)
        self.assertIn("const uint32_t target = ctx->pc;\n", block)
        self.assertNotIn("psx_unknown_dispatch", body)

    def test_a_word_of_an_absent_coprocessor_ends_its_block_as_the_usability_check(self):
        # addiu v0, zero, 1; SWC0; addiu v0, v0, 2; COP1 in the delay slot of a jr ra. The code after the SWC0 is
        # walked (it runs when the coprocessor is usable); the jr with the COP1 in its slot is left to the
        # interpreter, which names the branch in the exception.
        img = image({0x00: I(9, 0, 2, 1), 0x04: 0xE0800000, 0x08: I(9, 2, 2, 2), 0x0C: JR_RA, 0x10: 0x46000001})
        an = analysis.Analysis(Space(img), [BASE], reserved_traps=True)
        f = an.functions[BASE]
        self.assertEqual([(b.start - BASE, b.end, len(b.insns)) for b in f.blocks],
                         [(0, ("coprocessor", f.blocks[0].insns[-1]), 2), (8, ("missing", BASE + 0x0C), 1)])
        self.assertEqual(f.blocks[0].insns[-1].pc, BASE + 4)
        self.assertEqual(an.missing, {BASE + 0x0C})
        self.assertEqual(analysis.Analysis(Space(img), [BASE]).missing, {BASE + 4}, "without the traps: not code")
        with tempfile.TemporaryDirectory() as tmp:
            files, _ = generate.generate_title(inputs.read_exe(exe_bytes(img)), tmp, source="t.exe")
            body = read(next(x for x in files if x.endswith("_funcs_000.c")))
        block = body[body.index("B_80010000:"):body.index("B_80010008:")]
        self.assertIn("if (psx_coprocessor_unusable(ctx, 0u, 0x80010004u, 0)) {\n", block)
        self.assertIn("const uint32_t target = ctx->pc;\n", block)
        self.assertIn("psx_inl_view_edge(ctx, &pv_, 0x80010008u);", block, "usable: on to the next block")
        self.assertIn("void func_8001000C(CPUState* ctx) { ctx->pc = 0x8001000Cu; }", body)
        self.assertNotIn("psx_unknown_dispatch", body)

    def test_a_first_word_whose_delay_slot_holds_such_a_word_leaves_its_function_to_the_interpreter(self):
        # The entry calls f (jr ra with a COP1 in its slot) and jumps to g (beq with a reserved opcode in its slot):
        # neither becomes a function, also when the description names it; the call leaves through the dispatcher,
        # the jump through the missing-target stub, and nothing reports an unknown dispatch.
        img = image({0x00: J(3, BASE + 0x20), 0x04: NOP, 0x08: J(2, BASE + 0x28), 0x0C: NOP,
                     0x20: JR_RA, 0x24: 0x46000001,
                     0x28: BR(4, 0, 0, BASE + 0x28, BASE + 0x34), 0x2C: 0xFC000000, 0x30: NOP, 0x34: JR_RA,
                     0x38: NOP})
        for entries in ([BASE], [BASE, BASE + 0x20, BASE + 0x28]):
            an = analysis.Analysis(Space(img), entries, reserved_traps=True)
            self.assertEqual(sorted(an.functions), [BASE], entries)
            self.assertEqual(an.missing, {BASE + 0x28}, entries)
        with tempfile.TemporaryDirectory() as tmp:
            files, _ = generate.generate_title(inputs.read_exe(exe_bytes(img)), tmp, source="t.exe",
                                               entries=[BASE + 0x20])
            body = read(next(x for x in files if x.endswith("_funcs_000.c")))
        self.assertNotIn("func_80010020", body)
        self.assertIn("ctx->pc = 0x80010020u;", body, "the call's target goes to the dispatcher")
        self.assertIn("void func_80010028(CPUState* ctx) { ctx->pc = 0x80010028u; }", body)
        self.assertNotIn("psx_unknown_dispatch", body)

    def test_entry_outside_code_is_refused(self):
        with self.assertRaises(analysis.AnalysisError):
            analysis.Analysis(Space(image(PROGRAM)), [BASE + 0x1000])

    def test_entry_over_a_word_that_is_no_instruction_has_no_body(self):
        an = analysis.Analysis(Space(image(PROGRAM)), [BASE, BASE + 0x80])
        self.assertEqual(an.empty_entries, {BASE + 0x80})
        self.assertNotIn(BASE + 0x80, an.functions)
        with tempfile.TemporaryDirectory() as tmp:
            with self.assertRaisesRegex(generate.GenerateError, "entry 0x80010080 has no code"):
                generate.generate_title(inputs.read_exe(exe_bytes(image(PROGRAM))), tmp, entries=[BASE + 0x80])


class TitleOutputTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="codegen_")
        self.exe = inputs.read_exe(exe_bytes(image(PROGRAM)))

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def gen(self, name, **kw):
        out = os.path.join(self.tmp, name)
        files, _ = generate.generate_title(self.exe, out, source="t.exe", **kw)
        return out, {os.path.basename(f): read(f, "rb") for f in files}

    def test_same_input_same_bytes(self):
        _, a = self.gen("a", split=2)
        _, b = self.gen("b", split=2)
        self.assertEqual(sorted(a), ["psx_codegen_module.h", "psx_game_dispatch.c", "psx_game_funcs_000.c",
                                     "psx_game_funcs_001.c"])
        self.assertEqual(a, b)

    def test_dispatch_tables(self):
        _, files = self.gen("t")
        d = files["psx_game_dispatch.c"].decode()
        entries = re.findall(r"\{0x([0-9A-F]{8})u, 0x([0-9A-F]{8})u, (\d+)u, (\d+)u, (\w+), ([01])u\}", d)
        table = {int(a, 16): (int(r, 16), fn) for a, r, _, _, fn, _ in entries}
        # An entry says whether its body reads the run record: exactly the bodies that go on to their own blocks or
        # run a call directly.
        funcs = files["psx_game_funcs_000.c"].decode()
        for _, _, _, _, fn, reads in entries:
            body = funcs[funcs.index(f"void {fn}(CPUState* ctx) {{"):]
            body = body[:body.index("\n}\n")]
            self.assertEqual(reads == "1", "L_continue:" in body or "L_call:" in body, fn)
        self.assertEqual(table[BASE], (0, "func_80010000"))
        self.assertEqual(table[BASE + 0x08], (BASE + 0x08, "func_80010000"))   # resume point after the call
        self.assertEqual(table[BASE + 0x40], (0, "func_80010040"))
        index = re.search(r"k_psx_game_dispatch_index\[(\d+)\] = \{([^}]*)\}", d)
        self.assertEqual(int(index.group(1)), 0x100 // 4 + 1)                 # one past the end
        slots = [int(x) for x in index.group(2).replace(",", " ").split()]
        numbered = sorted(table)
        for k, addr in enumerate(numbered):
            self.assertEqual(slots[(addr - BASE) // 4], k + 1)
        # A transfer to code the generator did not compile goes back to the dispatcher, which interprets it.
        self.assertIn("void func_80010080(CPUState* ctx) { ctx->pc = 0x80010080u; }", files["psx_game_funcs_000.c"].decode())

    def test_title_body_forms(self):
        _, files = self.gen("t")
        c = files["psx_game_funcs_000.c"].decode()
        main = c[c.index("void func_80010000("):c.index("void func_80010040(")]
        # The tail jump into g: no flush and no safe point before the direct call.
        tail = main[main.index("B_80010024:"):main.index("L_call:")]
        self.assertNotIn("psx_cyc_batch_flush", tail)
        self.assertNotIn("check_interrupts_at", tail)
        self.assertIn("if (psx_game_text_native_ok(0x80010060u)) { func_80010060(ctx); goto L_exit; }", tail)
        # The call of f: its safe point, the exit's flush (the view asked), then the callee run without the loop when
        # psx_title_call agrees; its return goes on at the block after the call, any other address takes the switch.
        call = main[main.index("B_80010000:"):main.index("B_80010008:")]
        self.assertIn("callee_ = func_80010040;\n    back_ = 0x80010008u;\n    back_block_ = &&B_80010008;\n"
                      "    psx_inl_view_edge(ctx, &pv_, 0x80010040u);\n    ctx->pc = 0x80010040u;\n    goto L_call;\n", call)
        self.assertIn("L_call:\n    psx_inl_view_frame_close(&pv_);\n"
                      "    if (!psx_title_call(ctx, func_80010000, callee_)) return;\n"
                      "    g_psx_cyc_bb_defer++;\n    psx_inl_view_open(&pv_);\n"
                      "    if (ctx->pc == back_) { ctx->pc = 0; goto *back_block_; }\n    goto L_resume;\n", main)
        # The resume switch in word steps from the entry: the return block is two words on.
        self.assertIn("const uint32_t step = resume - 0x80010000u;\n"
                      "        switch ((step >> 2) | (step << 30)) {\n"
                      "        case 0u: goto B_80010000;\n        case 2u: goto B_80010008;\n", main)
        # A JR leaving the body: the exit right after its edge, the view asked whether to flush.
        jalr = main[main.index("B_80010014:"):main.index("B_80010024:")]
        self.assertIn("ctx->pc = target;\n    psx_inl_view_frame_close(&pv_);\n    return;\n", jalr)
        # After the tail transfer into g (a call: the view is no longer current) the exit's flush asks the batch.
        self.assertIn("L_exit:\n    psx_inl_frame_close();\n}", main)
        # A branch inside the body: flush and safe point at the target, taken or not (one edge helper each).
        br = main[main.index("B_80010008:"):main.index("B_80010010:")]
        self.assertEqual(br.count("psx_inl_view_edge(ctx, &pv_, "), 2)
        self.assertIn("psx_inl_view_edge(ctx, &pv_, 0x80010014u);", br)
        self.assertIn("psx_inl_view_edge(ctx, &pv_, 0x80010010u);", br)
        f = c[c.index("void func_80010040("):c.index("void func_80010060(")]
        # Falling into g: a direct call gated by the text guard, no flush or safe point before it.
        self.assertIn("if (psx_game_text_native_ok(0x80010060u)) { func_80010060(ctx); goto L_exit; }", f)
        self.assertNotIn("psx_arith_overflow", f)      # title ADDI wraps like ADDIU
        self.assertNotIn("psx_unaligned_access", f)
        self.assertIn("psx_slice_block_impl(ctx, 0x8001004Cu, 5u, 0)", f)
        # Linked code stores through the inline RAM path, which falls back on the context's call.
        self.assertIn("PSX_RELAXED_STORE(g_debug_last_store_pc, 0x80010050u); psx_inl_view_store_half(ctx, &pv_, addr, v);", f)

    def test_hilo_read_after_its_multiply_takes_the_known_wait(self):
        # Only ALU work between a multiply and a read of HI/LO: the wait it set (none left for a second read). A read
        # after a store (which may call out) takes the full interlock, and a read after that one what it left.
        prog = {0x00: R(0x18, rs=4, rt=5), 0x04: R(0x21, rs=4, rt=5, rd=8), 0x08: R(0x12, rd=9),
                0x0C: R(0x10, rd=8), 0x10: R(0x1B, rs=4, rt=5), 0x14: I(0x2B, 4, 8, 0), 0x18: R(0x12, rd=9),
                0x1C: R(0x21, rs=4, rt=5, rd=10), 0x20: R(0x10, rd=8),
                0x24: R(0x19, rs=4, rt=5), 0x28: JR_RA, 0x2C: R(0x10, rd=8)}
        self.exe = inputs.read_exe(exe_bytes(image(prog)))
        c = self.gen("t")[1]["psx_game_funcs_000.c"].decode()
        body = c[c.index("B_80010000:"):c.index("L_exit:")]
        reads = re.findall(r"psx_inl_view_muldiv_stall(?:_after\(ctx, &pv_, mdw_\)|\(ctx, &pv_\))", body)
        after, full = "psx_inl_view_muldiv_stall_after(ctx, &pv_, mdw_)", "psx_inl_view_muldiv_stall(ctx, &pv_)"
        self.assertEqual(reads, [after, after, full, after, after])
        self.assertEqual(body.count("mdw_ = psx_inl_view_muldiv_set_wait(ctx, &pv_, "), 3)
        self.assertIn(", mdw_;", body)
        # The view is reopened after the interlock only where it called out.
        self.assertEqual(body.count("if (mdw_ == PSX_MULDIV_WAIT_FULL) psx_inl_view_open(&pv_);"), 8)
        self.assertFalse(re.search("[\x00-\x08]", c))  # every mark of the emitter resolved

    def test_mod_sites_and_called_charge(self):
        _, files = self.gen("t", mod_sites=[BASE + 0x10, BASE + 0x44], charge="called")
        c = files["psx_game_funcs_000.c"].decode()
        site = c.index("psx_mod_instruction(ctx, 0x80010010u, 0x8C880000u);")
        # The hook may change registers: the load's operand is read from the context after it, not from a local.
        self.assertLess(site, c.index("r4_ = ctx->gpr[4];", site))
        self.assertLess(c.index("r4_ = ctx->gpr[4];", site),
                        c.index("const uint32_t addr = r4_; { const uint32_t v = psx_inl_view_word(ctx, &pv_, addr)"))
        self.assertIn("psx_mod_instruction(ctx, 0x80010044u, 0x1440000Eu);", c)   # a branch site, before its operands
        self.assertIn("psx_native_span_charge(3u);", c)
        self.assertNotIn("psx_cpu_charge(", c)

    def test_registers_of_a_block_stay_in_locals_until_a_hook(self):
        # lui t4 / addiu t4, t4 / jalr t4: the later reads take the local; every write that anything may see
        # reaches the context, and the LUI's, which the ADDIU overwrites before anything could look, does not.
        c = self.gen("t")[1]["psx_game_funcs_000.c"].decode()
        self.assertNotIn("= ctx->gpr[12];", c)
        self.assertNotIn("ctx->gpr[12] = 0x80010000u;", c)
        self.assertIn("r12_ = 0x80010000u;", c)
        self.assertIn("const uint32_t a = r12_, b = 0x00000070u; const uint32_t v = a + b; ctx->gpr[12] = v; r12_ = v;", c)
        self.assertIn("const uint32_t target = r12_;", c)
        # A mod hook may change registers: what follows it reads the context again; and it may read them, so the
        # LUI's write before it reaches the context.
        c = self.gen("t", mod_sites=[BASE + 0x18])[1]["psx_game_funcs_000.c"].decode()
        hook = c.index("psx_mod_instruction(ctx, 0x80010018u, 0x258C0070u);")
        self.assertEqual(c.index("r12_ = ctx->gpr[12];"), c.index("r12_ = ctx->gpr[12];", hook))
        self.assertLess(c.index("ctx->gpr[12] = 0x80010000u;"), hook)

    def test_dead_register_writes_and_rounds_of_a_block(self):
        # loop: lw t0, 0(a0) / addiu t0, t0, 1 / sw t0, 0(a0) / lui t1 / ori t1 / addu t0, t0, t1 /
        # bne a0, v0, loop / addiu a0, a0, 4
        words = {0x00: I(0x23, 4, 8, 0), 0x04: I(9, 8, 8, 1), 0x08: I(0x2B, 4, 8, 0), 0x0C: I(0x0F, 0, 9, 0x1234),
                 0x10: I(0x0D, 9, 9, 0x5678), 0x14: R(0x21, rs=8, rt=9, rd=8), 0x18: BR(5, 4, 2, BASE + 0x18, BASE),
                 0x1C: I(9, 4, 4, 4), 0x20: JR_RA, 0x24: NOP}
        self.exe = inputs.read_exe(exe_bytes(image(words)))
        c = self.gen("w")[1]["psx_game_funcs_000.c"].decode()
        block = c[c.index("B_80010000:"):c.index("B_80010020:")]
        # The load's write is overwritten by the ADDIU before the store's call could look: only the local. The
        # ADDIU's reaches the context before the store, which may look (a device, a watch), though the ADDU
        # overwrites it after; the LUI's is overwritten by the ORI.
        self.assertNotIn("psx_inl_view_word(ctx, &pv_, addr); ctx->gpr[8] = v;", block)
        self.assertIn("const uint32_t a = r8_, b = 0x00000001u; const uint32_t v = a + b; ctx->gpr[8] = v;", block)
        self.assertIn("const uint32_t a = r8_, b = r9_; const uint32_t v = a + b; ctx->gpr[8] = v;", block)
        self.assertNotIn("ctx->gpr[9] = 0x12340000u;", block)
        self.assertIn("const uint32_t v = a | b; ctx->gpr[9] = v;", block)
        # The branch to its own start: the registers the block reads come from the context at the top, before
        # the round's label, and the back edge goes there when the edge and the charge called nothing out.
        # Both copies alike, each going round to its own label.
        cost = re.search(r"psx_inl_view_block_due\(&pv_, (\d+)u\)", block).group(1)   # the block's own charge
        for n, copy in enumerate(block.split("P_80010000_0:;")):
            label = f"W_80010000_{n}"
            loads = re.findall(r"\n    (r\d+_) = ctx->gpr\[\d+\];", copy)
            self.assertEqual(sorted(loads), ["r2_", "r4_"], label)
            self.assertLess(copy.index("r4_ = ctx->gpr[4];"), copy.index(f"{label}:;"))
            self.assertLess(copy.index(f"{label}:;"), copy.index("psx_inl_view_word"))
            self.assertIn(f"if (psx_inl_view_edge_round(ctx, &pv_, 0x80010000u, {cost}u)) goto {label};\n"
                          "        goto B_80010000;", copy)
            self.assertIn("psx_inl_view_edge(ctx, &pv_, 0x80010020u);", copy)   # the way out: the plain edge
        # A store in the delay slot may reopen the view after the copy's last test of the PGXP switch: the PGXP-free
        # copy's round tests it, as the block's start would.
        self.exe = inputs.read_exe(exe_bytes(image({0x00: I(9, 4, 4, 4), 0x04: BR(5, 4, 2, BASE + 0x04, BASE),
                                                    0x08: I(0x2B, 4, 8, 0), 0x0C: JR_RA, 0x10: NOP})))
        c = self.gen("ws")[1]["psx_game_funcs_000.c"].decode()
        self.assertIn("if (psx_inl_view_edge_round(ctx, &pv_, 0x80010000u, ", c)
        self.assertIn("{ if (pv_.pgxp) goto W_80010000_1; goto W_80010000_0; }", c)
        self.assertRegex(c, r"edge_round\(ctx, &pv_, 0x80010000u, \d+u\)\) goto W_80010000_1;")
        self.exe = inputs.read_exe(exe_bytes(image(words)))
        # A mod hook in the round may change registers: the round starts afresh, and it keeps the hook's writes.
        c = self.gen("wm", mod_sites=[BASE + 0x10])[1]["psx_game_funcs_000.c"].decode()
        self.assertNotIn("psx_inl_view_edge_round", c)
        self.assertNotIn("W_80010000", c)
        self.assertIn("ctx->gpr[9] = 0x12340000u;", c)

    def test_pgxp_free_copy_of_a_block(self):
        self.exe = inputs.read_exe(exe_bytes(image(PGXP_PROGRAM)))
        c = self.gen("t")[1]["psx_game_funcs_000.c"].decode()
        block = c[c.index("B_80010000:"):c.index("B_8001001C:")]
        head, hooked = block.split("P_80010000_0:;")
        self.assertIn("} else psx_inl_view_charge_due(&pv_, 11u);\n    }\n    if (pv_.pgxp) goto P_80010000_0;", head)
        # Off: no hook until the view reopens, then the tested form (the LW's own hook follows its slow path).
        plain = head[head.index("goto P_80010000_0;"):]
        self.assertEqual(re.findall(r"PGXP_\w+", plain), ["PGXP_LOAD"])
        self.assertLess(plain.index("psx_inl_view_word"), plain.index("PGXP_LOAD"))
        # Each reopen is tested once and goes on in the hooked copy at the next instruction: after the LWL, the LW
        # (inside its helper) and the DIV's interlock.
        gotos = re.findall(r"if \(pv_\.pgxp\) goto (P_80010000_\d+);", plain)
        self.assertEqual(gotos, ["P_80010000_1", "P_80010000_3", "P_80010000_5"])
        for label in gotos:
            after_plain = plain[plain.index(f"goto {label};") + len(f"goto {label};"):].split("\n", 2)[1]
            after_hooked = hooked[hooked.index(f"{label}:;") + len(f"{label}:;"):].split("\n", 2)[1]
            self.assertEqual(re.sub(r" PGXP_\w+\([^;]*\);", "", after_hooked), after_plain, label)
        # On: every hook, as one copy had them all.
        self.assertEqual(re.findall(r"PGXP_\w+", hooked), ["PGXP_LOAD", "PGXP_ALU", "PGXP_LOAD", "PGXP_ALU",
                                                            "PGXP_MULDIV"])
        # The LWL merges t4's value from the context, read before the load writes the local.
        for copy in (plain, hooked):
            self.assertLess(copy.index("r12_ = ctx->gpr[12];"), copy.index("psx_lwl(ctx, addr, r12_"))
        # It may write registers the locals hold: each round starts afresh.
        self.assertNotIn("psx_inl_view_edge_round", block)
        self.assertIn("psx_inl_view_edge(ctx, &pv_, 0x80010000u);\n        goto B_80010000;", block)
        # A block outside every loop is emitted once, with its hooks.
        tail = c[c.index("B_8001001C:"):c.index("L_exit:")]
        self.assertEqual(re.findall(r"PGXP_\w+", tail), ["PGXP_ALU"])
        self.assertNotIn("P_8001001C", c)
        # So is a loop block that reopens its view but has no hook (an MTC0), and it leaves no label behind.
        self.exe = inputs.read_exe(exe_bytes(image({0x00: R(0, rt=0, rd=13) | (0x10 << 26) | (4 << 21),
                                                    0x04: BR(4, 0, 0, BASE + 0x04, BASE), 0x08: NOP})))
        c = self.gen("m")[1]["psx_game_funcs_000.c"].decode()
        self.assertIn("ctx->cop0[13] =", c)
        self.assertNotIn("P_80010000", c)
        # An MTC0 to SR folds its cache isolation bit into the stores' switches before the next store.
        self.exe = inputs.read_exe(exe_bytes(image({0x00: R(0, rt=0, rd=12) | (0x10 << 26) | (4 << 21),
                                                    0x04: BR(4, 0, 0, BASE + 0x04, BASE), 0x08: NOP})))
        c = self.gen("m")[1]["psx_game_funcs_000.c"].decode()
        self.assertIn("ctx->cop0[12] = 0u; psx_store_slow_sr_written();", c)

    def test_pgxp_copies_keep_their_own_multiply_wait(self):
        # Each copy of a looping block knows a multiply's wait only from its own run: a read before the multiply
        # takes the full interlock in both (the hooked copy is entered directly while PGXP is on), and the
        # multiply's interlock may reopen the view, so the PGXP-free copy tests the switch right after it.
        for prog, reads, gotos in (
                ({0x00: R(0x18, rs=4, rt=5), 0x04: R(0x12, rd=8), 0x08: BR(5, 8, 0, BASE + 0x08, BASE),
                  0x0C: R(0x21, rs=4, rt=5, rd=10), 0x10: JR_RA, 0x14: NOP},
                 ["after", "after"], ["P_80010000_1", "P_80010000_2"]),
                ({0x00: R(0x10, rd=9), 0x04: R(0x18, rs=4, rt=5), 0x08: R(0x12, rd=8),
                  0x0C: BR(5, 8, 0, BASE + 0x0C, BASE), 0x10: R(0x21, rs=4, rt=5, rd=10), 0x14: JR_RA, 0x18: NOP},
                 ["full", "after", "full", "after"], ["P_80010000_1", "P_80010000_2", "P_80010000_3"])):
            self.exe = inputs.read_exe(exe_bytes(image(prog)))
            c = self.gen("t")[1]["psx_game_funcs_000.c"].decode()
            block = c[c.index("B_80010000:"):c.index("L_exit:")]
            head, hooked = block.split("P_80010000_0:;")
            plain = head[head.index("goto P_80010000_0;"):]
            found = re.findall(r"psx_inl_view_muldiv_stall(_after\(ctx, &pv_, mdw_\)|\(ctx, &pv_\))",
                               plain + hooked)
            self.assertEqual(["after" if f.startswith("_after") else "full" for f in found],
                             reads)  # both copies
            self.assertEqual(re.findall(r"if \(pv_\.pgxp\) goto (P_80010000_\d+);", plain), gotos)

    def test_too_many_entries_are_refused(self):
        old = generate.GAME_INDEX_LIMIT
        generate.GAME_INDEX_LIMIT = 4
        try:
            with self.assertRaisesRegex(generate.GenerateError, "exceed"):
                self.gen("t")
        finally:
            generate.GAME_INDEX_LIMIT = old



# Registers of the poll-loop cases.
V0, A0, A1, T0, T1, S0 = 2, 4, 5, 8, 9, 16


def poll_case(setup, body):
    """A title whose entry runs `setup` (words), then the loop `body` (words whose branch targets are offsets from
    the loop's head, written as ("br", op, rs, rt, offset)), then returns. The head's address and the image."""
    words, head = list(setup), 4 * len(setup)
    for k, w in enumerate(body):
        if isinstance(w, tuple):
            _, op, rs, rt, off = w
            w = BR(op, rs, rt, BASE + head + 4 * k, BASE + head + off)
        words.append(w)
    words += [JR_RA, NOP]
    return BASE + head, image({4 * k: w for k, w in enumerate(words)}, size=0x200)


# A loop that waits until a bit of I_STAT (word 0x1F801070) shows: lw t0, 0x1070(t1); and; beq back; count.
def ISTAT_WAIT(base=T1):
    return [I(0x23, base, T0, 0x1070), NOP, R(0x24, rs=T0, rt=A0, rd=T0), ("br", 4, T0, 0, 0), I(9, V0, V0, 1)]


class PollLoopTest(unittest.TestCase):
    """The poll-loop recogniser: a back-edge call only for a loop that reads a register the runtime can hold steady,
    at an address it can tell from the code, or that waits in a function the BIOS description names."""

    def back_edge_calls(self, setup, body):
        head, img = poll_case(setup, body)
        with tempfile.TemporaryDirectory(prefix="codegen_poll_") as tmp:
            generate.generate_title(inputs.read_exe(exe_bytes(img)), tmp)
            c = read(os.path.join(tmp, "psx_game_funcs_000.c"))
        return head, re.findall(r"psx_poll_skip_allow\(ctx, 0x([0-9A-F]{8})u", c)

    def test_which_loops_poll(self):
        lui_io = I(0x0F, 0, T1, 0x1F80)  # lui t1, 0x1F80
        cases = [
            ("I_STAT read through a base built before the loop", [lui_io], ISTAT_WAIT(), True),
            ("the same base in the uncached segment", [I(0x0F, 0, T1, 0xBF80)], ISTAT_WAIT(), True),
            ("the base rebuilt in the loop", [], [lui_io] + ISTAT_WAIT(), True),
            ("the base moved into another register", [lui_io, R(0x25, rs=T1, rd=A1)], ISTAT_WAIT(A1), True),
            ("a CD-ROM status byte", [lui_io],
             [I(0x24, T1, T0, 0x1800), NOP, I(0x0C, T0, T0, 0x80), ("br", 5, T0, 0, 0), NOP], True),
            ("SIO0's status halfword", [lui_io],
             [I(0x25, T1, T0, 0x1044), NOP, I(0x0C, T0, T0, 2), ("br", 4, T0, 0, 0), I(9, V0, V0, 1)], True),
            ("RAM words summed (a computation)", [],
             [I(0x23, A0, T0, 0), I(9, A0, A0, 4), ("br", 5, A0, A1, 0), R(0x21, rs=V0, rt=T0, rd=V0)], False),
            ("a RAM word at an address built in place", [I(0x0F, 0, T1, 0x8001)], ISTAT_WAIT(), False),
            ("I_STAT at an address the code does not tell", [], ISTAT_WAIT(A0), False),
            ("GPUSTAT, which the runtime does not hold steady", [lui_io],
             [I(0x23, T1, T0, 0x1814), NOP, R(0x24, rs=T0, rt=A0, rd=T0), ("br", 4, T0, 0, 0), NOP], False),
            ("I_STAT read by halves", [lui_io],
             [I(0x25, T1, T0, 0x1070), NOP, R(0x24, rs=T0, rt=A0, rd=T0), ("br", 4, T0, 0, 0), NOP], False),
            ("bytes copied to the TTY register (a store alone)", [lui_io],
             [I(0x24, A0, T0, 0), I(0x28, T1, T0, 0x2023), I(9, A0, A0, 1), ("br", 5, A0, A1, 0), NOP], False),
            ("the base changed by the loop", [lui_io], ISTAT_WAIT()[:-1] + [I(9, T1, T1, 4)], False),
        ]
        for name, setup, body, polls in cases:
            with self.subTest(name):
                head, calls = self.back_edge_calls(setup, body)
                self.assertEqual(set(calls), {f"{head:08X}"} if polls else set())

    def test_a_base_the_callee_keeps(self):
        # The base built before a call: in s0 (the callee keeps it) the loop after the call polls, in t1 it does
        # not. The callee is a lone return at 0x100.
        for reg, polls in ((S0, True), (T1, False)):
            with self.subTest(reg=reg):
                setup = [I(0x0F, 0, reg, 0x1F80), J(3, BASE + 0x100), NOP]
                head, img = poll_case(setup, ISTAT_WAIT(reg))
                img = bytearray(img)
                struct.pack_into("<II", img, 0x100, JR_RA, NOP)
                with tempfile.TemporaryDirectory(prefix="codegen_poll_") as tmp:
                    generate.generate_title(inputs.read_exe(exe_bytes(bytes(img))), tmp)
                    c = read(os.path.join(tmp, "psx_game_funcs_000.c"))
                self.assertEqual(f"psx_poll_skip_allow(ctx, 0x{head:08X}u" in c, polls)

    def test_bases_that_differ_by_the_way_in(self):
        # t1 is I/O on one way into the loop and RAM on the other: no known value at the head.
        setup = [BR(4, A1, 0, BASE, BASE + 12), I(0x0F, 0, T1, 0x1F80), I(0x0F, 0, T1, 0x8001)]
        head, calls = self.back_edge_calls(setup, ISTAT_WAIT())
        self.assertEqual(calls, [])
        # (The loop is one: with the way in that builds RAM taken out it polls.)
        head, calls = self.back_edge_calls(setup[1:2] + [NOP, NOP], ISTAT_WAIT())
        self.assertEqual(set(calls), {f"{head:08X}"})

    def test_a_bios_function_the_description_names_polls_ram(self):
        # A kernel function waiting for a RAM word to change (an event's status), listed or not.
        rom = bytearray(inputs.ROM_SIZE)
        for off, w in {0x200: I(0x23, A0, T0, 4), 0x204: NOP, 0x208: BR(4, T0, A1, 0x508, 0x500), 0x20C: NOP,
                       0x210: JR_RA, 0x214: NOP}.items():
            struct.pack_into("<I", rom, off, w)
        desc = ('{"regions": [{"name": "kernel", "rom": "0x1FC00200", "size": "0x20", "run": "0x00000500"}],'
                ' "entries": ["0x500"]%s}')
        for extra, polls in (("", False), (', "poll_functions": ["0x500"]', True)):
            with self.subTest(extra=extra):
                r, d = inputs.read_bios(bytes(rom), desc % extra)
                with tempfile.TemporaryDirectory(prefix="codegen_poll_") as tmp:
                    generate.generate_bios(r, d, tmp)
                    c = read(os.path.join(tmp, "psx_bios_funcs_000.c"))
                self.assertEqual("psx_poll_skip_allow(ctx, 0x00000500u" in c, polls)
        with self.assertRaisesRegex(inputs.InputError, r"poll_functions\[0\]: 0x00000504 is not one of the entries"):
            inputs.read_bios(bytes(rom), desc % ', "poll_functions": ["0x504"]')


class ExeReaderTest(unittest.TestCase):
    def test_bad_files(self):
        good = exe_bytes(image(PROGRAM))
        cases = [
            (good[:100], "too short"),
            (b"XS-X EXE" + good[8:], "magic"),
            (good[:0x1C] + struct.pack("<I", 0x102) + good[0x20:], "multiple of 4"),
            (good[:-4], "runs past"),
            (exe_bytes(image(PROGRAM), entry=BASE + 0x1000), "outside the image"),
            (exe_bytes(image(PROGRAM), entry=0x807FFFC0, load=0x807FFFC0), "does not lie in RAM"),
        ]
        for data, phrase in cases:
            with self.subTest(phrase=phrase):
                with self.assertRaisesRegex(inputs.InputError, phrase):
                    inputs.read_exe(data, "t.exe")

    def test_kuseg_load_is_kseg0(self):
        exe = inputs.read_exe(exe_bytes(image(PROGRAM), entry=0x00010000, load=0x00010000))
        self.assertEqual((exe.load, exe.entry), (BASE, BASE))


# A BIOS: ROM code at 0xBFC00000 with an ADD and a word load, and a kernel copied from ROM offset 0x100 to RAM 0x500
# whose function calls another.
def bios_rom():
    rom = bytearray(inputs.ROM_SIZE)
    words = {
        0x000: R(0x20, rs=4, rt=5, rd=2),            # add v0, a0, a1
        0x004: I(0x23, 4, 8, 4),                     # lw t0, 4(a0)
        0x008: JR_RA, 0x00C: NOP,
        0x100: J(3, 0x520), 0x104: NOP,              # kernel 0x500: jal 0x520
        0x108: JR_RA, 0x10C: NOP,
        0x120: JR_RA, 0x124: I(9, 0, 2, 5),          # 0x520
    }
    for off, w in words.items():
        struct.pack_into("<I", rom, off, w)
    desc = ('{"regions": [{"name": "rom", "rom": "0x1FC00000", "size": "0x100", "run": "0xBFC00000"},'
            ' {"name": "kernel", "rom": "0x1FC00100", "size": "0x40", "run": "0x00000500"}],'
            ' "entries": ["0xBFC00000", "0x00000500"], "table_size": 4}')
    return bytes(rom), desc


class BiosOutputTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="codegen_bios_")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_sorted_table_stubs_and_checks(self):
        rom, desc_text = bios_rom()
        rom, desc = inputs.read_bios(rom, desc_text)
        files, _ = generate.generate_bios(rom, desc, self.tmp)
        d = read(os.path.join(self.tmp, "psx_bios_dispatch.c"))
        keys = re.findall(r"\{0x([0-9A-F]{8})u, 0u, (\w+)\},", d)
        self.assertEqual(keys, [("00000500", "OpenBIOS_func_00000500"),
                                ("00000508", "OpenBIOS_func_00000500_cont_BFC00108"),
                                ("00000520", "OpenBIOS_func_00000520"),
                                ("1FC00000", "OpenBIOS_func_1FC00000")])
        self.assertIn("void OpenBIOS_func_00000500_cont_BFC00108(CPUState* ctx) { ctx->pc = 0xBFC00108u; "
                      "OpenBIOS_func_00000500(ctx); }", d)
        c = read(os.path.join(self.tmp, "psx_bios_funcs_000.c"))
        rom_fn = c[c.index("void OpenBIOS_func_1FC00000("):]
        self.assertIn("psx_arith_overflow(ctx)", rom_fn)
        self.assertIn("if (addr & 3u) psx_unaligned_access(ctx, addr, 0xBFC00004u);", rom_fn)
        self.assertNotIn("psx_slice_block_impl", c)
        kern = c[c.index("void OpenBIOS_func_00000500("):c.index("void OpenBIOS_func_00000520(")]
        # Physical entry stored before the resume switch, whose cases are the ROM image's KSEG1 addresses; the
        # guest sees the RAM addresses it runs at.
        self.assertLess(kern.index("g_psx_last_fn_entry = 0x00000500u;"), kern.index("switch ("))
        self.assertIn("const uint32_t step = resume - 0xBFC00100u;", kern)
        self.assertIn("case 2u: goto B_00000508;", kern)
        self.assertIn("ctx->gpr[31] = 0x00000508u;", kern)
        self.assertIn("ctx->pc = 0x00000520u;", kern)

    def test_shell_copy_is_keyed_by_its_rom_image(self):
        # A shell copied from ROM 0x1FC00300 to RAM 0x80030000: keys and names by ROM address, the guest sees RAM.
        rom = bytearray(inputs.ROM_SIZE)
        for off, w in {0x300: J(3, 0x80030020), 0x304: NOP, 0x308: JR_RA, 0x30C: NOP,
                       0x320: JR_RA, 0x324: NOP}.items():
            struct.pack_into("<I", rom, off, w)
        desc = ('{"regions": [{"name": "shell", "rom": "0x1FC00300", "size": "0x40", "run": "0x80030000"}],'
                ' "entries": ["0x80030000"]}')
        rom, d = inputs.read_bios(bytes(rom), desc)
        generate.generate_bios(rom, d, self.tmp)
        disp = read(os.path.join(self.tmp, "psx_bios_dispatch.c"))
        self.assertEqual(re.findall(r"\{0x([0-9A-F]{8})u, 0u, (\w+)\},", disp),
                         [("1FC00300", "OpenBIOS_func_1FC00300"), ("1FC00308", "OpenBIOS_func_1FC00300_cont_BFC00308"),
                          ("1FC00320", "OpenBIOS_func_1FC00320")])
        self.assertIn("0x00030000u, 0x00000040u, 0x1FC00300u, /* shell RAM start, size, ROM start */", disp)
        body = read(os.path.join(self.tmp, "psx_bios_funcs_000.c"))
        self.assertIn("ctx->gpr[31] = 0x80030008u;", body)
        self.assertIn("ctx->pc = 0x80030020u;", body)

    def test_bad_descriptions(self):
        rom, _ = bios_rom()
        cases = [
            ('{"regions": []}', "no code regions"),
            ('{"regions": [{"rom": "0x1FC00000", "size": "0x10"}]}', "no entry points"),
            ('{"regions": [{"rom": "0x1FC7FFF0", "size": "0x100"}], "entries": [1]}', "inside the ROM"),
            ('{"regions": [{"rom": "0x1FC00000", "size": "0x100", "run": "0x500"},'
             ' {"rom": "0x1FC00100", "size": "0x100", "run": "0x580"}], "entries": [1280]}', "overlap"),
            ('{"regions": [{"rom": "zz"}]}', "not a number"),
            ("[1]", "JSON object"),
        ]
        for text, phrase in cases:
            with self.subTest(phrase=phrase):
                with self.assertRaisesRegex(inputs.InputError, phrase):
                    inputs.read_bios(rom, text, "r.bin", "d.json")
        with self.assertRaisesRegex(inputs.InputError, "524288"):
            inputs.read_bios(rom[:1000], "{}", "r.bin", "d.json")

    def test_two_kernel_copies_are_refused_before_writing(self):
        rom, _ = bios_rom()
        desc = ('{"regions": [{"rom": "0x1FC00100", "size": "0x20", "run": "0x500"},'
                ' {"rom": "0x1FC00120", "size": "0x20", "run": "0x600"}], "entries": ["0x500"]}')
        rom, d = inputs.read_bios(rom, desc)
        out = os.path.join(self.tmp, "out")
        with self.assertRaisesRegex(generate.GenerateError, "at most one kernel copy"):
            generate.generate_bios(rom, d, out)
        self.assertFalse(os.path.exists(out))

    def test_patch_ranges_are_sorted_checked_and_carried_by_the_backend(self):
        rom, desc_text = bios_rom()
        ranges = '"patch_ranges": [["0x00000520", "0x00000524"], ["0x80000504", "0x00000508"]], '
        rom, desc = inputs.read_bios(rom, desc_text.replace('"table_size"', ranges + '"table_size"'))
        self.assertEqual(desc.patch_ranges, [(0x504, 0x508), (0x520, 0x524)])
        generate.generate_bios(rom, desc, self.tmp)
        d = read(os.path.join(self.tmp, "psx_bios_dispatch.c"))
        self.assertIn("k_psx_bios_kernel_patch_ranges[2] = {\n    {0x00000504u, 0x00000508u},\n"
                      "    {0x00000520u, 0x00000524u},\n};", d)
        self.assertIn("k_psx_bios_kernel_patch_ranges, 2u, 0u,", d)
        for bad, phrase in [('[["0x500", "0x500"]]', "non-empty range inside the kernel copy"),
                            ('[["0x600", "0x604"]]', "inside the kernel copy"),
                            ('[["0x500", "0x508"], ["0x504", "0x50C"]]', "overlap"),
                            ('[["0x500"]]', "pair"), ('"0x500"', "list")]:
            with self.subTest(bad=bad):
                with self.assertRaisesRegex(inputs.InputError, phrase):
                    inputs.read_bios(rom, desc_text.replace('"table_size"', f'"patch_ranges": {bad}, "table_size"'))
        # Without ranges the backend has none (a null table), as before.
        rom, desc = inputs.read_bios(rom, desc_text)
        generate.generate_bios(rom, desc, self.tmp)
        d = read(os.path.join(self.tmp, "psx_bios_dispatch.c"))
        self.assertNotIn("k_psx_bios_kernel_patch_ranges", d)
        self.assertIn("0, 0u, 0u,\n};", d)

    def test_every_entry_is_a_table_key(self):
        # An entry over a word that is no instruction has no body: the build stops naming it.
        rom, desc_text = bios_rom()
        rom = bytearray(rom)
        struct.pack_into("<I", rom, 0x130, 0xFC000000)
        rom, desc = inputs.read_bios(bytes(rom), desc_text.replace('"0x00000500"]', '"0x00000500", "0x530"]')
                                     .replace('"table_size": 4', '"table_size": 5'))
        out = os.path.join(self.tmp, "out")
        with self.assertRaisesRegex(generate.GenerateError, "entry 0x00000530 is no dispatch_table key"):
            generate.generate_bios(rom, desc, out)
        self.assertFalse(os.path.exists(out))

    def test_more_kernel_bodies_than_the_runtime_verifies_are_refused(self):
        # 4097 one-block functions in the kernel copy: one kernel body record each.
        rom = bytearray(inputs.ROM_SIZE)
        n = generate.KERNEL_BODY_LIMIT + 1
        for k in range(n):
            struct.pack_into("<II", rom, 0x1000 + 8 * k, JR_RA, NOP)
        entries = ", ".join(f'"0x{0x500 + 8 * k:X}"' for k in range(n))
        desc = (f'{{"regions": [{{"rom": "0x1FC01000", "size": "0x{8 * n:X}", "run": "0x500"}}], '
                f'"entries": [{entries}]}}')
        rom, d = inputs.read_bios(bytes(rom), desc)
        with self.assertRaisesRegex(generate.GenerateError, "4097 kernel bodies exceed the 4096"):
            generate.generate_bios(rom, d, self.tmp)

    def test_the_module_names_its_rom(self):
        rom, desc_text = bios_rom()
        rom, desc = inputs.read_bios(rom, desc_text)
        generate.generate_bios(rom, desc, self.tmp)
        crc = zlib.crc32(rom)
        self.assertIn(f"const uint32_t OpenBIOS_rom_crc32_{crc:08X} = 0x{crc:08X}u;",
                      read(os.path.join(self.tmp, "psx_bios_dispatch.c")))

    def test_table_size_mismatch_is_refused(self):
        rom, desc_text = bios_rom()
        rom, desc = inputs.read_bios(rom, desc_text.replace('"table_size": 4', '"table_size": 3990'))
        with self.assertRaisesRegex(generate.GenerateError, "3990"):
            generate.generate_bios(rom, desc, self.tmp)


class CommandLineTest(unittest.TestCase):
    """The tool as the build runs it: two processes with different hash seeds write the same bytes, an unchanged
    file is not rewritten, and a bad input writes nothing."""

    def run_tool(self, args, seed):
        env = dict(os.environ, PYTHONHASHSEED=str(seed))
        return subprocess.run([sys.executable, os.path.join(SRC, "tools", "codegen", "codegen.py")] + args,
                              capture_output=True, text=True, env=env)

    def test_regeneration_is_byte_identical(self):
        with tempfile.TemporaryDirectory() as tmp:
            exe = os.path.join(tmp, "t.exe")
            with open(exe, "wb") as f:
                f.write(exe_bytes(image(PROGRAM)))
            outs = []
            for seed in (1, 2):
                out = os.path.join(tmp, f"out{seed}")
                r = self.run_tool(["title", exe, "--out", out, "--split", "3"], seed)
                self.assertEqual(r.returncode, 0, r.stderr)
                outs.append({n: read(os.path.join(out, n), "rb") for n in sorted(os.listdir(out))})
            self.assertEqual(outs[0], outs[1])
            self.assertEqual(len(outs[0]), 5)
            # Regenerating into the same folder leaves every file untouched.
            out = os.path.join(tmp, "out1")
            stamps = {n: os.stat(os.path.join(out, n)).st_mtime_ns for n in os.listdir(out)}
            os.utime(os.path.join(out, "psx_game_dispatch.c"), ns=(1, 1))
            stamps["psx_game_dispatch.c"] = 1
            self.assertEqual(self.run_tool(["title", exe, "--out", out, "--split", "3"], 3).returncode, 0)
            self.assertEqual({n: os.stat(os.path.join(out, n)).st_mtime_ns for n in os.listdir(out)}, stamps)

    def test_bad_input_writes_nothing(self):
        with tempfile.TemporaryDirectory() as tmp:
            exe = os.path.join(tmp, "bad.exe")
            with open(exe, "wb") as f:
                f.write(b"not an executable")
            out = os.path.join(tmp, "out")
            r = self.run_tool(["title", exe, "--out", out], 0)
            self.assertEqual(r.returncode, 1)
            self.assertTrue(r.stderr.startswith("tovrik-codegen: "), r.stderr)
            self.assertIn("bad.exe", r.stderr)
            self.assertFalse(os.path.exists(out))


@unittest.skipUnless(shutil.which("cc"), "no C compiler")
class CompileTest(unittest.TestCase):
    """Both flavours' output compiles as C against the contract headers without a warning."""

    def compile_dir(self, out):
        for name in sorted(os.listdir(out)):
            if name.endswith(".c"):
                r = subprocess.run(["cc", "-std=c11", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                                    "-I", os.path.join(SRC, "runtime", "include"), "-I", out,
                                    os.path.join(out, name)], capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, f"{name}:\n{r.stderr}")

    def test_title_and_bios_compile(self):
        with tempfile.TemporaryDirectory() as tmp:
            generate.generate_title(inputs.read_exe(exe_bytes(image(PROGRAM))), os.path.join(tmp, "t"))
            self.compile_dir(os.path.join(tmp, "t"))
            generate.generate_title(inputs.read_exe(exe_bytes(image(PGXP_PROGRAM))), os.path.join(tmp, "p"))
            self.compile_dir(os.path.join(tmp, "p"))
            rom, desc_text = bios_rom()
            rom, desc = inputs.read_bios(rom, desc_text)
            generate.generate_bios(rom, desc, os.path.join(tmp, "b"))
            self.compile_dir(os.path.join(tmp, "b"))


if __name__ == "__main__":
    unittest.main()
