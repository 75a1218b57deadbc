// A hand-written title module in the exact shape of generated code: text at 0x80019150 (14 words), its dispatch
// index, dispatch entries and code ranges, and counted bodies with resume switch, block prologue, block ends and
// exits, plus an alias body with its entry wrappers and a missing-target stub. Included after contract_fixture.h.
//
//   F 80019150  addu s0, ra, zero          G 80019170  addiu v0, zero, 100      H 8001917C  j G
//     80019154  addiu a0, zero, 7            80019174  jr ra                      80019180  nop
//     80019158  jal G                        80019178  nop                        80019184  nop
//     8001915C  addiu a1, zero, 1                                                 (80019188: resume point past the end)
//     80019160  addu v0, v0, a0    <- resume point after the call
//     80019164  jr s0
//     80019168  nop
//     8001916C  nop
#pragma once
#include <vector>

#include "psx_game_dispatch.h"

namespace {

enum : uint32_t { kTextStart = 0x19150, kTextSize = 0x38 };
enum : uint32_t { F = 0x80019150, F_RESUME = 0x80019160, G = 0x80019170, H = 0x8001917C, PAST_END = 0x80019188 };

static const std::vector<uint32_t> k_text = {
    0x03E08021, 0x24040007, 0x0C00645C, 0x24050001, 0x00441021, 0x02000008, 0, 0,
    0x24020064, 0x03E00008, 0,          0x0800645C, 0,          0,
};

static void func_80019170(CPUState* ctx);

// Block end through a register or a call: flush, safe point at the target, leave with pc = target.
#define TITLE_LEAVE_TO(t)                \
    do {                                 \
        uint32_t to_ = (t);              \
        psx_cyc_batch_flush();           \
        psx_check_interrupts_at(ctx, to_); \
        ctx->pc = to_;                   \
        goto exit;                       \
    } while (0)
#define TITLE_EXIT                                           \
    exit:                                                    \
    if (g_psx_cyc_bb_defer > 0) g_psx_cyc_bb_defer--;        \
    if (g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();

static void func_80019150(CPUState* ctx) {
    g_psx_cyc_bb_defer++;
    if (ctx->pc) {
        uint32_t r = ctx->pc;
        ctx->pc = 0;
        if (r == F_RESUME) goto b_80019160;
    }
    g_psx_last_fn_entry = F;
    if (g_psx_precise_slice && psx_slice_block_impl(ctx, F, 4, 0)) goto exit;
    psx_cpu_charge(4);
    ctx->gpr[16] = ctx->gpr[31];
    psx_pgxp_alu(ctx, 0x03E08021, ctx->gpr[16], ctx->gpr[31], 0);
    ctx->gpr[4] = 7;
    psx_pgxp_alu(ctx, 0x24040007, 7, 0, 7);
    ctx->gpr[31] = 0x80019160;  // jal writes ra before its delay slot
    ctx->gpr[5] = 1;
    psx_pgxp_alu(ctx, 0x24050001, 1, 0, 1);
    TITLE_LEAVE_TO(G);
b_80019160:
    if (g_psx_precise_slice && psx_slice_block_impl(ctx, F_RESUME, 3, 0)) goto exit;
    psx_cpu_charge(3);
    ctx->gpr[2] = ctx->gpr[2] + ctx->gpr[4];
    psx_pgxp_alu(ctx, 0x00441021, ctx->gpr[2], ctx->gpr[2] - ctx->gpr[4], ctx->gpr[4]);
    TITLE_LEAVE_TO(ctx->gpr[16]);
    TITLE_EXIT
}

static void func_80019170(CPUState* ctx) {
    g_psx_cyc_bb_defer++;
    if (ctx->pc) ctx->pc = 0;  // one block: any resume starts at the entry
    g_psx_last_fn_entry = G;
    if (g_psx_precise_slice && psx_slice_block_impl(ctx, G, 3, 0)) goto exit;
    psx_cpu_charge(3);
    ctx->gpr[2] = 100;
    psx_pgxp_alu(ctx, 0x24020064, 100, 0, 100);
    TITLE_LEAVE_TO(ctx->gpr[31]);
    TITLE_EXIT
}

static void func_8001917C(CPUState* ctx) {
    g_psx_cyc_bb_defer++;
    if (ctx->pc) ctx->pc = 0;
    g_psx_last_fn_entry = H;
    if (g_psx_precise_slice && psx_slice_block_impl(ctx, H, 2, 0)) goto exit;
    psx_cpu_charge(2);
    // j G: a direct transfer into another compiled function, taken natively only while G's code is unchanged.
    if (psx_game_text_native_ok(G)) {
        func_80019170(ctx);
        goto exit;
    }
    ctx->pc = G;
    goto exit;
    TITLE_EXIT
}

// F as an uncounted alias body with an entry wrapper per entry address.
static void psx_alias_body_80019150(CPUState* ctx, uint32_t entry) {
    if (ctx->pc) {
        uint32_t r = ctx->pc;
        ctx->pc = 0;
        if (r == F_RESUME) goto b_80019160;
    }
    if (entry == F) goto b_80019150;
    if (entry == F_RESUME) goto b_80019160;
    return;  // an entry that is none of its blocks
b_80019150:
    psx_cpu_charge(4);
    ctx->gpr[16] = ctx->gpr[31];
    ctx->gpr[4] = 7;
    ctx->gpr[31] = 0x80019160;
    ctx->gpr[5] = 1;
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, G);
    ctx->pc = G;
    return;
b_80019160:
    psx_cpu_charge(3);
    ctx->gpr[2] = ctx->gpr[2] + ctx->gpr[4];
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, ctx->gpr[16]);
    ctx->pc = ctx->gpr[16];
}
[[maybe_unused]] static void alias_func_80019150(CPUState* ctx) {
    g_psx_last_fn_entry = F;
    psx_alias_body_80019150(ctx, F);
}
[[maybe_unused]] static void alias_func_80019160(CPUState* ctx) {
    g_psx_last_fn_entry = F_RESUME;
    psx_alias_body_80019150(ctx, F_RESUME);
}

// A call target the generator saw but did not compile.
[[maybe_unused]] static void func_80019300(CPUState* ctx) { psx_unknown_dispatch(ctx, 0x80019300, 0x00019300); }

static const PsxCodeRange k_ranges[] = {{F, 0x20}, {G, 0xC}, {H, 0xC}};
static const PsxGameDispatchEntry k_entries[] = {
    {F, 0, 0, 1, func_80019150, 0},       {F_RESUME, F_RESUME, 0, 1, func_80019150, 0},
    {G, 0, 1, 1, func_80019170, 0},       {H, 0, 2, 1, func_8001917C, 0},
    {PAST_END, PAST_END, 2, 1, func_8001917C, 0},
};
static const uint16_t k_index[kTextSize / 4 + 1] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 4, 0, 0, 5};
static const PsxGameModule k_title = {kTextStart, kTextSize, k_index, k_entries, 5, k_ranges, 3};

// The title's text in RAM, registered as the reference image, and the module installed.
class TitleTest : public ContractTest {
protected:
    void SetUp() override {
        ContractTest::SetUp();
        dirty_ram_env_reset();
        poke(kTextStart, k_text);
        ref_ = k_text;
        dirty_ram_register_text_image(kTextStart, reinterpret_cast<const uint8_t*>(ref_.data()), kTextSize);
        psx_game_module_install(&k_title);
    }
    void TearDown() override {
        psx_game_module_install(nullptr);
        ContractTest::TearDown();
    }
    std::vector<uint32_t> ref_;
};

}  // namespace
