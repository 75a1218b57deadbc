// GTE register file in CPUState (canonical form), the six COP2 access entry points and the command dispatcher.
// Called by compiled code, overlay shards, the interpreter and high-level emulation; guest thread only.
//
// Sections: canonical form | GTEState fill and write-back | moves on a GTEState | CPUState entry points |
//           dispatcher | replay sandbox
#include <cstdio>
#include <cstdlib>

#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "cpu/gte_api.h"
#include "cpu/gte_internal.h"
#include "cpu/pgxp_api.h"
#include "cpu_state.h"
#include "gpu/ws_engine.h"

std::atomic<PsxProjectionCommandFn> g_psx_projection_command{nullptr};

namespace Tovrik::GTE {

bool g_gte_replay_sandbox = false;

namespace {

inline uint32_t sext16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)(v & 0xFFFF); }
inline uint32_t zext16(uint32_t v) { return v & 0xFFFF; }
inline uint32_t pack16(int16_t lo, int16_t hi) { return (uint16_t)lo | ((uint32_t)(uint16_t)hi << 16); }

// Data registers whose canonical form is a sign- or zero-extended halfword.
constexpr uint32_t DATA_SIGNED16 = (1u << 1) | (1u << 3) | (1u << 5) | (0xFu << 8);
constexpr uint32_t DATA_UNSIGNED16 = (1u << 7) | (0xFu << 16);

}  // namespace

// ---- Canonical form ------------------------------------------------------------------------------------------------

void gte_canonicalize_regs(uint32_t* d, uint32_t* c) {
  // Straight-line: the dispatcher runs this before every command, so no loop over masks.
  for (uint32_t r : {1u, 3u, 5u, 8u, 9u, 10u, 11u}) d[r] = sext16(d[r]);
  for (uint32_t r : {7u, 16u, 17u, 18u, 19u}) d[r] = zext16(d[r]);
  for (uint32_t r : {4u, 12u, 20u, 26u, 27u, 29u, 30u}) c[r] = sext16(c[r]);
  d[15] = d[14];
  d[28] = d[29] = gte_pack_irgb((int16_t)d[9], (int16_t)d[10], (int16_t)d[11]);
  d[31] = gte_count_leading(d[30]);
}

// ---- GTEState fill and write-back ---------------------------------------------------------------------------------

namespace {

void unpack_matrix(const uint32_t* c, int16_t m[3][3]) {
  int16_t* e = &m[0][0];
  for (int i = 0; i < 4; ++i) {
    e[2 * i] = (int16_t)c[i];
    e[2 * i + 1] = (int16_t)(c[i] >> 16);
  }
  e[8] = (int16_t)c[4];
}

void pack_matrix(uint32_t* c, const int16_t m[3][3]) {
  const int16_t* e = &m[0][0];
  for (int i = 0; i < 4; ++i) c[i] = pack16(e[2 * i], e[2 * i + 1]);
  c[4] = sext16((uint16_t)e[8]);
}

void fill_state(GTEState& s, const uint32_t* d, const uint32_t* c) {
  for (int i = 0; i < 3; ++i) {
    s.v[i][0] = (int16_t)d[2 * i];
    s.v[i][1] = (int16_t)(d[2 * i] >> 16);
    s.v[i][2] = (int16_t)d[2 * i + 1];
  }
  for (int i = 0; i < 4; ++i) s.rgbc[i] = (uint8_t)(d[6] >> (8 * i));
  s.otz = (uint16_t)d[7];
  for (int i = 0; i < 4; ++i) s.ir[i] = (int16_t)d[8 + i];
  s.sxy[0] = d[12];
  s.sxy[1] = d[13];
  s.sxy[2] = s.sxy[3] = d[14];
  for (int i = 0; i < 4; ++i) s.sz[i] = (uint16_t)d[16 + i];
  for (int i = 0; i < 3; ++i) s.rgb[i] = d[20 + i];
  s.res1 = d[23];
  for (int i = 0; i < 4; ++i) s.mac[i] = (int32_t)d[24 + i];
  s.lzcs = d[30];
  s.lzcr = gte_count_leading(d[30]);

  unpack_matrix(c + 0, s.rt);
  unpack_matrix(c + 8, s.llm);
  unpack_matrix(c + 16, s.lcm);
  for (int i = 0; i < 3; ++i) {
    s.tr[i] = (int32_t)c[5 + i];
    s.bk[i] = (int32_t)c[13 + i];
    s.fc[i] = (int32_t)c[21 + i];
  }
  s.ofx = (int32_t)c[24];
  s.ofy = (int32_t)c[25];
  s.h = (uint16_t)c[26];
  s.dqa = (int16_t)c[27];
  s.dqb = (int32_t)c[28];
  s.zsf3 = (int16_t)c[29];
  s.zsf4 = (int16_t)c[30];
  s.flag = c[31] & FLAG_WRITABLE;
}

void write_back_ctrl(const GTEState& s, uint32_t* c) {
  pack_matrix(c + 0, s.rt);
  pack_matrix(c + 8, s.llm);
  pack_matrix(c + 16, s.lcm);
  for (int i = 0; i < 3; ++i) {
    c[5 + i] = (uint32_t)s.tr[i];
    c[13 + i] = (uint32_t)s.bk[i];
    c[21 + i] = (uint32_t)s.fc[i];
  }
  c[24] = (uint32_t)s.ofx;
  c[25] = (uint32_t)s.ofy;
  c[26] = sext16(s.h);
  c[27] = sext16((uint16_t)s.dqa);
  c[28] = (uint32_t)s.dqb;
  c[29] = sext16((uint16_t)s.zsf3);
  c[30] = sext16((uint16_t)s.zsf4);
}

void write_back_data(const GTEState& s, uint32_t* d) {
  for (int i = 0; i < 3; ++i) {
    d[2 * i] = pack16(s.v[i][0], s.v[i][1]);
    d[2 * i + 1] = sext16((uint16_t)s.v[i][2]);
  }
  d[6] = s.rgbc[0] | (s.rgbc[1] << 8) | (s.rgbc[2] << 16) | ((uint32_t)s.rgbc[3] << 24);
  d[7] = s.otz;
  for (int i = 0; i < 4; ++i) d[8 + i] = sext16((uint16_t)s.ir[i]);
  d[12] = s.sxy[0];
  d[13] = s.sxy[1];
  d[14] = d[15] = s.sxy[2];
  for (int i = 0; i < 4; ++i) d[16 + i] = s.sz[i];
  for (int i = 0; i < 3; ++i) d[20 + i] = s.rgb[i];
  d[23] = s.res1;
  for (int i = 0; i < 4; ++i) d[24 + i] = (uint32_t)s.mac[i];
  d[28] = d[29] = gte_pack_irgb(s.ir[1], s.ir[2], s.ir[3]);
  d[30] = s.lzcs;
  d[31] = gte_count_leading(s.lzcs);
}

void write_back(const GTEState& s, uint32_t* d, uint32_t* c) {
  write_back_data(s, d);
  write_back_ctrl(s, c);
  c[31] = s.flag;
}

// Narrow fills and write-backs for the commands issued per polygon. Each fills every field its command body
// (and the side tables and PGXP hooks it calls) reads, and writes back every field the body changes; the other
// registers keep the canonical words the dispatcher put in place, which is what a full round trip would store.

// RTPS, RTPT: the vertices they project (RTPS only vertex 0), rotation, translation, screen offsets, H, depth cue
// and the FIFOs they shift. IR0-IR3 and MAC0-MAC3 are not filled: every projection writes all of them before any
// read.
void fill_transform(GTEState& s, const uint32_t* d, const uint32_t* c, int vertices) {
  for (int i = 0; i < vertices; ++i) {
    s.v[i][0] = (int16_t)d[2 * i];
    s.v[i][1] = (int16_t)(d[2 * i] >> 16);
    s.v[i][2] = (int16_t)d[2 * i + 1];
  }
  s.sxy[0] = d[12];
  s.sxy[1] = d[13];
  s.sxy[2] = s.sxy[3] = d[14];
  for (int i = 0; i < 4; ++i) s.sz[i] = (uint16_t)d[16 + i];
  unpack_matrix(c + 0, s.rt);
  for (int i = 0; i < 3; ++i) s.tr[i] = (int32_t)c[5 + i];
  s.ofx = (int32_t)c[24];
  s.ofy = (int32_t)c[25];
  s.h = (uint16_t)c[26];
  s.dqa = (int16_t)c[27];
  s.dqb = (int32_t)c[28];
}

inline void canonicalize_ctrl(uint32_t* c) {
  for (uint32_t r : {4u, 12u, 20u, 26u, 27u, 29u, 30u}) c[r] = sext16(c[r]);
}

// The canonical form of the registers RTPS/RTPT read or keep but do not store (write_back_transform stores the rest).
inline void canonicalize_outside_transform(uint32_t* d, uint32_t* c) {
  for (uint32_t r : {1u, 3u, 5u}) d[r] = sext16(d[r]);
  d[7] = zext16(d[7]);
  d[31] = gte_count_leading(d[30]);
  canonicalize_ctrl(c);
}

void write_back_transform(const GTEState& s, uint32_t* d) {
  for (int i = 0; i < 4; ++i) d[8 + i] = sext16((uint16_t)s.ir[i]);
  d[12] = s.sxy[0];
  d[13] = s.sxy[1];
  d[14] = d[15] = s.sxy[2];
  for (int i = 0; i < 4; ++i) d[16 + i] = s.sz[i];
  for (int i = 0; i < 4; ++i) d[24 + i] = (uint32_t)s.mac[i];
  d[28] = d[29] = gte_pack_irgb(s.ir[1], s.ir[2], s.ir[3]);
}

// NCLIP: the screen FIFO, and the depths and H its precise-winding record consults; it only writes MAC0.
void fill_nclip(GTEState& s, const uint32_t* d, const uint32_t* c) {
  s.sxy[0] = d[12];
  s.sxy[1] = d[13];
  s.sxy[2] = s.sxy[3] = d[14];
  for (int i = 0; i < 4; ++i) s.sz[i] = (uint16_t)d[16 + i];
  s.h = (uint16_t)c[26];
}

// AVSZ3, AVSZ4: the depth FIFO and its weights; they only write MAC0 and OTZ.
void fill_average(GTEState& s, const uint32_t* d, const uint32_t* c) {
  for (int i = 0; i < 4; ++i) s.sz[i] = (uint16_t)d[16 + i];
  s.zsf3 = (int16_t)c[29];
  s.zsf4 = (int16_t)c[30];
}

uint32_t flag_from_ctc2(uint32_t value) {
  uint32_t f = value & FLAG_WRITABLE;
  return (value & FLAG_SUMMARY) ? f | FLAG_ERROR : f;
}

// One data-register write on a raw, canonical register file (shared by MTC2 on CPUState and on GTEState).
void data_write(uint32_t* d, uint32_t reg, uint32_t value) {
  switch (reg) {
    case 1: case 3: case 5: case 8: d[reg] = sext16(value); break;
    case 9: case 10: case 11:
      d[reg] = sext16(value);
      d[28] = d[29] = gte_pack_irgb((int16_t)d[9], (int16_t)d[10], (int16_t)d[11]);
      break;
    case 29: d[28] = d[29] = gte_pack_irgb((int16_t)d[9], (int16_t)d[10], (int16_t)d[11]); break;
    case 7: case 16: case 17: case 18: case 19: d[reg] = zext16(value); break;
    case 14: d[14] = d[15] = value; break;
    case 15: d[12] = d[13]; d[13] = d[14]; d[14] = d[15] = value; break;
    case 28:
      d[9] = ((value >> 0) & 0x1F) << 7;
      d[10] = ((value >> 5) & 0x1F) << 7;
      d[11] = ((value >> 10) & 0x1F) << 7;
      d[28] = d[29] = value & 0x7FFF;
      break;
    case 30: d[30] = value; d[31] = gte_count_leading(value); break;
    case 31: d[31] = gte_count_leading(d[30]); break;
    default: d[reg] = value; break;
  }
}

uint32_t data_read(const uint32_t* d, uint32_t reg) {
  if (DATA_SIGNED16 & (1u << reg)) return sext16(d[reg]);
  if (DATA_UNSIGNED16 & (1u << reg)) return zext16(d[reg]);
  switch (reg) {
    case 15: return d[14];
    case 28: case 29: return gte_pack_irgb((int16_t)d[9], (int16_t)d[10], (int16_t)d[11]);
    case 31: return gte_count_leading(d[30]);
    default: return d[reg];
  }
}

void ctrl_write(uint32_t* c, uint32_t reg, uint32_t value) {
  if (reg == 31) c[31] = flag_from_ctc2(value);
  else if (GTE_CTRL_SIGNED16_MASK & (1u << reg)) c[reg] = sext16(value);
  else c[reg] = value;
}

uint32_t ctrl_read(const uint32_t* c, uint32_t reg) {
  return (GTE_CTRL_SIGNED16_MASK & (1u << reg)) ? sext16(c[reg]) : c[reg];
}

}  // namespace

// ---- Moves on a GTEState -------------------------------------------------------------------------------------------

void gte_mtc2(GTEState& s, uint32_t reg, uint32_t value) {
  if (reg > 31) return;
  uint32_t d[32], c[32];
  write_back(s, d, c);
  data_write(d, reg, value);
  fill_state(s, d, c);
  s.flag = c[31];
}

uint32_t gte_mfc2(const GTEState& s, uint32_t reg) {
  if (reg > 31) return 0;
  uint32_t d[32], c[32];
  write_back(s, d, c);
  return data_read(d, reg);
}

void gte_ctc2(GTEState& s, uint32_t reg, uint32_t value) {
  if (reg > 31) return;
  uint32_t d[32], c[32];
  write_back(s, d, c);
  ctrl_write(c, reg, value);
  fill_state(s, d, c);
  s.flag = c[31];
}

uint32_t gte_cfc2(const GTEState& s, uint32_t reg) {
  if (reg > 31) return 0;
  uint32_t d[32], c[32];
  write_back(s, d, c);
  return ctrl_read(c, reg);
}

}  // namespace Tovrik::GTE

using namespace Tovrik::GTE;

// ---- CPUState entry points ------------------------------------------------------------------------------------------

extern "C" uint32_t gte_read_data(CPUState* ctx, uint32_t reg) {
  return reg > 31 ? 0 : data_read(ctx->cop2_data, reg);
}

extern "C" uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg) {
  return reg > 31 ? 0 : ctrl_read(ctx->cop2_ctrl, reg);
}

extern "C" void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value) {
  if (reg > 31) return;
  g_gte_nclip_last_zero_safe = false;
  gte_canonicalize_regs(ctx->cop2_data, ctx->cop2_ctrl);
  data_write(ctx->cop2_data, reg, value);
  if (reg >= 12 && reg <= 15 && !g_gte_replay_sandbox) pgxp_gte_reg_written(reg, value);
}

extern "C" void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value) {
  if (reg > 31) return;
  g_gte_nclip_last_zero_safe = false;
  gte_canonicalize_regs(ctx->cop2_data, ctx->cop2_ctrl);
  ctrl_write(ctx->cop2_ctrl, reg, value);
}

extern "C" void gte_canonicalize_cpu_state(CPUState* ctx) {
  gte_canonicalize_regs(ctx->cop2_data, ctx->cop2_ctrl);
  pgxp_invalidate_all();
  gte_side_timeline_invalidate_no_pgxp();
}

// ---- Dispatcher ----------------------------------------------------------------------------------------------------

namespace {

using CommandFn = uint32_t (*)(GTEState&, uint32_t);

// How much of the register file a command's GTEState needs (commands never change control registers but FLAG).
enum class Form : uint8_t { full, transform, nclip, average };

// Operation number to command body and form; null entries end the process.
struct CommandTable {
  CommandFn fn[64] = {};
  Form form[64] = {};
  constexpr CommandTable() {
    fn[0x01] = gte_rtps; fn[0x06] = gte_nclip; fn[0x0C] = gte_op; fn[0x10] = gte_dpcs; fn[0x11] = gte_intpl;
    fn[0x12] = gte_mvmva; fn[0x13] = gte_ncds; fn[0x14] = gte_cdp; fn[0x16] = gte_ncdt; fn[0x1B] = gte_nccs;
    fn[0x1C] = gte_cc; fn[0x1E] = gte_ncs; fn[0x20] = gte_nct; fn[0x28] = gte_sqr; fn[0x29] = gte_dpcl;
    fn[0x2A] = gte_dpct; fn[0x2D] = gte_avsz3; fn[0x2E] = gte_avsz4; fn[0x30] = gte_rtpt; fn[0x3D] = gte_gpf;
    fn[0x3E] = gte_gpl; fn[0x3F] = gte_ncct;
    form[0x01] = form[0x30] = Form::transform;
    form[0x06] = Form::nclip;
    form[0x2D] = form[0x2E] = Form::average;
  }
};
constexpr CommandTable kCommands;

[[noreturn]] void unknown_command(uint32_t command) {
  std::fprintf(stderr, "GTE: unknown command 0x%08X\n", command);
  std::fflush(stderr);
  std::exit(1);
}

// Commands the guest issued since start-up, for the debug server; a replay in the sandbox re-runs guest code
// already counted. Guest thread only, like the debug server's reply.
uint64_t s_exec_count = 0;

void gte_execute_impl(CPUState* ctx, uint32_t command, bool charge) {
  const uint32_t op = command & 0x3F;
  const bool projection = op == 0x01 || op == 0x30;
  bool replaced = false;
  uint32_t saved_rt[8];
  if (projection) {
    if (PsxProjectionCommandFn hook = g_psx_projection_command.load(std::memory_order_relaxed)) {
      for (int i = 0; i < 8; ++i) saved_rt[i] = ctx->cop2_ctrl[i];
      replaced = hook(ctx, command, charge) != 0;
    }
  }
  CommandFn fn = kCommands.fn[op];
  if (!fn) unknown_command(command);
  if (!g_gte_replay_sandbox) ++s_exec_count;

  // A full round trip through GTEState leaves every register a command does not change in canonical form; the
  // narrow forms do that in place (transform only for the registers it does not overwrite), so all forms store
  // the same words.
  uint32_t* d = ctx->cop2_data;
  uint32_t* c = ctx->cop2_ctrl;
  const Form form = kCommands.form[op];
  GTEState s;
  switch (form) {
    case Form::transform:
      canonicalize_outside_transform(d, c);
      fill_transform(s, d, c, op == 0x01 ? 1 : 3);
      break;
    case Form::nclip:
      gte_canonicalize_regs(d, c);
      fill_nclip(s, d, c);
      break;
    case Form::average:
      gte_canonicalize_regs(d, c);
      fill_average(s, d, c);
      break;
    case Form::full: fill_state(s, d, c); break;
  }
  if (projection && !g_gte_replay_sandbox) g_gte_seams.psx_ws_note_gte_project(op == 0x01 ? 1 : 3);
  g_gte_nclip_last_zero_safe = false;

  fn(s, command);
  pgxp_gte_op_end(op);

  if (projection && g_gte_side.fgsrc_allocated && !g_gte_replay_sandbox) {
    uint32_t caller = ctx->gpr[31] & 0x1FFFFFFF;
    if (op == 0x30) {
      gte_side_fgsrc_note(s, s.sxy[0], caller, 0);
      gte_side_fgsrc_note(s, s.sxy[1], caller, 1);
      gte_side_fgsrc_note(s, s.sxy[2], caller, 2);
    } else {
      gte_side_fgsrc_note(s, s.sxy[2], caller, 0);
    }
  }

  switch (form) {
    case Form::transform: write_back_transform(s, d); break;
    case Form::nclip: d[24] = (uint32_t)s.mac[0]; break;
    case Form::average:
      d[7] = s.otz;
      d[24] = (uint32_t)s.mac[0];
      break;
    case Form::full:
      write_back_data(s, d);
      canonicalize_ctrl(c);
      break;
  }
  c[31] = s.flag;
  if (replaced)
    for (int i = 0; i < 8; ++i) c[i] = saved_rt[i];
  if (charge) psx_gte_set(ctx, psx_gte_cmd_latency(command));
}

}  // namespace

extern "C" void gte_execute(CPUState* ctx, uint32_t command) { gte_execute_impl(ctx, command, true); }
extern "C" void psx_hle_gte_execute(CPUState* ctx, uint32_t command) { gte_execute_impl(ctx, command, false); }
extern "C" uint64_t gte_get_exec_count(void) { return s_exec_count; }

// ---- Replay sandbox ------------------------------------------------------------------------------------------------

extern "C" int gte_replay_side_effects_begin(void) {
  if (g_gte_replay_sandbox) return 0;
  g_gte_replay_sandbox = true;
  pgxp_suppress_begin();
  return 1;
}

extern "C" void gte_replay_side_effects_end(void) {
  if (!g_gte_replay_sandbox) return;
  pgxp_suppress_end();
  g_gte_replay_sandbox = false;
}

extern "C" bool gte_replay_sandbox_open(void) { return g_gte_replay_sandbox; }
