// The two multi-instruction cull descriptions of [widescreen.cull]: the sxy AND folds over packed screen XY words
// and the aspect-widened visibility cone. Both are checked strictly so a mistyped site cannot rewrite the wrong
// code. Called by the [widescreen.cull] reader on the main thread.
#include "config/config_read.h"
#include "config/game_ws_cull_parts.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace TovrikV4 {

// Turns two kinds of cull description into checked records and throws on the first rule that is
// broken. parse_sxy_cull_site returns one AND fold with its closing branch, and records the
// addresses it takes in a set owned by the caller, so later entries can be tested against earlier
// ones. read_aspect_cone writes straight into GameConfig: first the shared cone settings, then the
// sites, which inherit the cone's registers where they name none. Integers are range-checked at 64
// bits and narrowed afterwards. The field helpers below split MIPS instruction words for both.
static uint32_t op_of(uint32_t w) { return w >> 26; }
static uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
static uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
static uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }

// The accepted shape is a chain of ANDs into one register, then a branch on zero. With vertex
// registers 8, 9, 10, mask register 11 and fold register 2, a tri reads 0x010B1024 (and
// $2,$8,$11), 0x00491024 (and $2,$2,$9), 0x004A1024 (and $2,$2,$10) and a BEQ or BNE of $2 against
// $zero.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& e, const std::string& path, std::set<uint32_t>& used) {
  auto fail = [&](const std::string& detail) {
    return std::runtime_error(fmt::format("{}: [[widescreen.cull.sxy]] {}", path, detail));
  };
  WidescreenSxyCullSite s;
  const std::string kind = cfg_require_string(e, "kind");
  if (kind == "tri")
    s.kind = 3;
  else if (kind == "quad")
    s.kind = 4;
  else
    throw fail("kind must be \"tri\" or \"quad\"");

  // Register 0 is refused because $zero is constant and cannot hold a vertex word.
  for (const toml::value& r : cfg_require(e, "vertex_regs").as_array()) {
    const int64_t reg = static_cast<int64_t>(r.as_integer());
    if (reg < 1 || reg > 31) throw fail(fmt::format("vertex_regs: {} is not a GPR 1..31", reg));
    s.vertex_regs.push_back(static_cast<uint32_t>(reg));
  }
  (void)cfg_require(e, "fold_addresses");
  s.fold_addresses = cfg_hex_list(e, "fold_addresses", "widescreen.cull.sxy.fold_addresses");
  (void)cfg_require(e, "fold_expected");
  s.fold_expected = cfg_hex_list(e, "fold_expected", "widescreen.cull.sxy.fold_expected");
  s.consumer_address = cfg_require_hex(e, "consumer_address", "widescreen.cull.sxy.consumer_address");
  s.consumer_expected = cfg_require_hex(e, "consumer_expected", "widescreen.cull.sxy.consumer_expected");

  // kind is also the vertex count, 3 or 4, so the three lists must all have that length. The
  // indexing below relies on this check.
  const size_t n = s.kind;
  if (s.vertex_regs.size() != n || s.fold_addresses.size() != n || s.fold_expected.size() != n)
    throw fail(fmt::format("{} needs exactly {} vertex_regs, fold_addresses and fold_expected", kind, n));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (s.vertex_regs[i] == s.vertex_regs[j]) throw fail("vertex_regs must be distinct");

  // Puts the branch behind the ANDs so that one loop checks alignment, segment, order and reuse
  // for all the addresses.
  std::vector<uint32_t> walk = s.fold_addresses;
  walk.push_back(s.consumer_address);
  const uint32_t first = walk[0];
  for (size_t i = 0; i < walk.size(); ++i) {
    const uint32_t a = walk[i];
    // The XOR is below 0x20000000 only if the top three address bits agree. A first AND at
    // 0x80010000 with a later one at 0xA0010004 gives 0x20000004 and fails.
    if ((a & 3u) != 0 || (a ^ first) >= 0x20000000u)
      throw fail(fmt::format("0x{:08X} must be word-aligned and in the segment of the first AND", a));
    // Strictly rising order also keeps the unsigned subtractions below from wrapping.
    if (i > 0 && a <= walk[i - 1]) throw fail(fmt::format("0x{:08X} must follow 0x{:08X}", a, walk[i - 1]));
    // The key drops the segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000 and
    // count as the same instruction.
    if (!used.insert(a & 0x1FFFFFFCu).second)
      throw fail(fmt::format("address 0x{:08X} is already used by another sxy site", a));
  }
  // At most 16 instructions of fold, and the test at most four instructions after the last AND.
  if (s.fold_addresses[n - 1] - first > 60) throw fail("the AND fold spans more than 16 instructions");
  // Sixteen bytes are four instruction steps, so a last AND at 0x80010008 allows a branch up to
  // 0x80010018.
  if (s.consumer_address - s.fold_addresses[n - 1] > 16)
    throw fail("consumer_address must be within 4 instructions of the last AND");

  const uint32_t fold_reg = rd_of(s.fold_expected[0]);
  // A write to $zero is discarded, so no fold could build up there, and a branch comparing $zero
  // with itself would pass the final test.
  if (fold_reg == 0) throw fail("the AND fold must not write $zero");
  // The order of the lists matters: AND number i must read vertex_regs[i].
  for (size_t i = 0; i < n; ++i) {
    const uint32_t w = s.fold_expected[i], v = s.vertex_regs[i];
    if ((w & 0xFC0007FFu) != 0x24u || rd_of(w) != fold_reg)
      throw fail(fmt::format("fold_expected 0x{:08X} must be `and r, ...` with the same destination as the first AND", w));
    if (v == fold_reg) throw fail(fmt::format("vertex register {} is the fold register", v));
    if (rs_of(w) != v && rt_of(w) != v)
      throw fail(fmt::format("fold_expected 0x{:08X} does not read vertex register {}", w, v));
    // The operand that is not the vertex. AND allows either operand order, so both are tried; if
    // both fields name the vertex, other is the vertex again and the tests below refuse it.
    const uint32_t other = rs_of(w) == v ? rt_of(w) : rs_of(w);
    // The first AND starts the chain and so brings in the mask. The later ones must read the fold
    // register, or they would throw away the result gathered so far.
    if (i == 0) {
      const bool is_vertex = std::find(s.vertex_regs.begin(), s.vertex_regs.end(), other) != s.vertex_regs.end();
      if (other == 0 || other == fold_reg || is_vertex)
        throw fail(fmt::format("first AND 0x{:08X} must combine vertex register {} with a separate mask register", w, v));
    } else if (other != fold_reg) {
      throw fail(fmt::format("fold_expected 0x{:08X} must combine vertex register {} with the fold register {}", w, v,
                             fold_reg));
    }
  }
  const uint32_t c = s.consumer_expected;
  const bool branch = op_of(c) == 4 || op_of(c) == 5;
  // BEQ and BNE compare symmetrically, so $zero may stand on either side.
  const bool against_zero = (rs_of(c) == fold_reg && rt_of(c) == 0) || (rs_of(c) == 0 && rt_of(c) == fold_reg);
  if (!branch || !against_zero)
    throw fail(fmt::format("consumer_expected 0x{:08X} must be beq/bne of the fold register {} against $zero", c,
                           fold_reg));
  return s;
}

// The triples are checked on their 64-bit values before narrowing, so 2^32 + 1 cannot pass as 1.
static std::array<int64_t, 3> read_cone_int_triple(const toml::value& t, const std::string& key,
                                                   const std::string& path) {
  // as_array and as_integer throw on a value of the wrong type, so these triples are strict where
  // lenient_int is not.
  const toml::array& a = cfg_require(t, key).as_array();
  if (a.size() != 3)
    throw std::runtime_error(
        fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path, key));
  std::array<int64_t, 3> out{};
  for (size_t i = 0; i < 3; ++i) {
    out[i] = static_cast<int64_t>(a[i].as_integer());
    if (out[i] < 0)
      throw std::runtime_error(
          fmt::format("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", path, key));
  }
  return out;
}

static std::array<uint32_t, 3> read_cone_hex_triple(const toml::value& t, const std::string& key,
                                                    const std::string& path) {
  const toml::array& a = cfg_require(t, key).as_array();
  if (a.size() != 3)
    throw std::runtime_error(
        fmt::format("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path, key));
  std::array<uint32_t, 3> out{};
  for (size_t i = 0; i < 3; ++i)
    out[i] = parse_hex(toml::get<std::string>(a[i]), "widescreen.cull.aspect_cone." + key);
  return out;
}

static uint32_t read_cone_site_reg(const toml::value& site, const std::string& key, uint32_t fallback,
                                   const std::string& path) {
  // A negative register becomes a huge unsigned value and fails the test below. The fallback is
  // the cone-wide register, which read_aspect_cone has already checked.
  const uint64_t v = cfg_has(site, key) ? static_cast<uint64_t>(cfg_require_int(site, key)) : fallback;
  if (v >= 32)
    throw std::runtime_error(
        fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", path, key));
  return static_cast<uint32_t>(v);
}

// An optional integer that reads as `fallback` when absent or of another type.
static int64_t lenient_int(const toml::value& t, const std::string& key, int64_t fallback) {
  const toml::value* v = cfg_find(t, key);
  return v && v->is_integer() ? static_cast<int64_t>(v->as_integer()) : fallback;
}

// The order matters: the cone's registers must be stored before the sites are read, since they
// serve as the sites' fallbacks, and queue_reserve before the queue loop compares it with the
// capacities.
void read_aspect_cone(const toml::value& t, const std::string& path, GameConfig& cfg) {
  auto fail = [&](const char* detail) {
    return std::runtime_error(fmt::format("{}: [widescreen.cull.aspect_cone] {}", path, detail));
  };
  WidescreenAspectConeConfig& c = cfg.ws_aspect_cone;
  c.forward_addr = cfg_require_hex(t, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
  // The casts to unsigned let a single upper-bound test catch negative input as well.
  const uint64_t type_offset = static_cast<uint64_t>(cfg_require_int(t, "object_type_offset"));
  const uint64_t regs[4] = {static_cast<uint64_t>(cfg_require_int(t, "object_reg")),
                            static_cast<uint64_t>(cfg_require_int(t, "x_reg")),
                            static_cast<uint64_t>(cfg_require_int(t, "z_reg")),
                            static_cast<uint64_t>(cfg_require_int(t, "y_reg"))};
  // A missing or non-integer value counts as 0 here, but a negative integer still wraps and fails
  // the limit of 256.
  const uint64_t hysteresis = static_cast<uint64_t>(lenient_int(t, "hysteresis_pixels", 0));
  const uint64_t reserve = static_cast<uint64_t>(lenient_int(t, "queue_reserve", 0));
  if (type_offset > 65535) throw fail("object_type_offset must be in [0, 65535]");
  for (uint64_t r : regs)
    if (r > 31) throw fail("register indices must be in [0, 31]");
  if (hysteresis > 256 || reserve > 256) throw fail("hysteresis_pixels and queue_reserve must be in [0, 256]");
  if (c.forward_addr & 1u) throw fail("forward_addr must be halfword-aligned");
  c.object_type_offset = static_cast<uint32_t>(type_offset);
  c.object_reg = static_cast<uint32_t>(regs[0]);
  c.x_reg = static_cast<uint32_t>(regs[1]);
  c.z_reg = static_cast<uint32_t>(regs[2]);
  c.y_reg = static_cast<uint32_t>(regs[3]);
  c.hysteresis_pixels = static_cast<uint32_t>(hysteresis);
  c.queue_reserve = static_cast<uint32_t>(reserve);

  if (cfg_has(t, "forward_offsets")) {
    const std::array<int64_t, 3> off = read_cone_int_triple(t, "forward_offsets", path);
    // Comparing a sorted copy accepts any order without repeats: [4, 0, 2] passes and [0, 2, 2]
    // fails. The original order is what gets stored.
    std::array<int64_t, 3> sorted = off;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != std::array<int64_t, 3>{0, 2, 4})
      throw fail("forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)");
    for (size_t i = 0; i < 3; ++i) c.forward_offsets[i] = static_cast<uint32_t>(off[i]);
  }

  c.queue_count_addrs = read_cone_hex_triple(t, "queue_count_addrs", path);
  const std::array<int64_t, 3> caps = read_cone_int_triple(t, "queue_capacities", path);
  c.queue_type_masks = read_cone_hex_triple(t, "queue_type_masks", path);
  // Index q ties the three lists together: entry q of each describes the same queue.
  for (size_t q = 0; q < 3; ++q) {
    if (c.queue_count_addrs[q] & 1u) throw fail("queue_count_addrs values must be halfword-aligned");
    if (caps[q] < 1 || caps[q] > 32767) throw fail("queue_capacities values must be in [1, 32767]");
    c.queue_capacities[q] = static_cast<uint32_t>(caps[q]);
    // The reserve must leave at least one slot: with a reserve of 8, a capacity of 8 fails and 9
    // passes.
    if (c.queue_reserve >= c.queue_capacities[q]) throw fail("queue_reserve must be smaller than every queue capacity");
    if (q == 1 && (c.queue_type_masks[0] & c.queue_type_masks[1])) throw fail("queue_type_masks must not overlap");
    // Tests the third mask against the union of the first two. Masks 1, 2 and 3 pass at q 1 and
    // fail here, because 3 & (1 | 2) is 3. A zero mask overlaps nothing and passes.
    if (q == 2 && (c.queue_type_masks[2] & (c.queue_type_masks[0] | c.queue_type_masks[1])))
      throw fail("queue_type_masks must not overlap");
  }

  const std::vector<const toml::value*> sites = cfg_table_array(t, "sites");
  if (sites.empty()) throw fail("requires at least one [[...sites]] entry");
  std::set<uint32_t> seen;
  for (const toml::value* e : sites) {
    auto site_fail = [&](const std::string& detail) {
      return std::runtime_error(fmt::format("{}: [[widescreen.cull.aspect_cone.sites]] {}", path, detail));
    };
    WidescreenAspectConeSite s;
    s.address = cfg_require_hex(*e, "address", "widescreen.cull.aspect_cone.sites.address");
    s.expected = cfg_require_hex(*e, "expected", "widescreen.cull.aspect_cone.sites.expected");
    const bool slti = op_of(s.expected) == 0x0A;
    // The mask includes the function bits, so SLTU (0x2B) fails; the unsigned SLTIU fails the
    // opcode test above.
    const bool slt = (s.expected & 0xFC0007FFu) == 0x2Au;
    if (!slti && !slt) throw site_fail("expected must be signed SLTI or SLT");
    // An SLTI's own immediate is the default threshold (unsigned, so a negative one needs an explicit value); an
    // SLT has none and must give one.
    const int64_t threshold = lenient_int(*e, "cosine_threshold", slti ? int64_t(s.expected & 0xFFFFu) : -1);
    // For 0x28420200 (SLTI $2,$2,512) the default threshold is 512. An immediate of -1 reads as
    // 65535 and is refused, as is the -1 that stands for a missing SLT threshold.
    if (threshold < 1 || threshold > 1023)
      throw site_fail("cosine_threshold must be in [1, 1023] (and is required for SLT)");
    s.cosine_threshold = static_cast<int32_t>(threshold);
    s.object_reg = read_cone_site_reg(*e, "object_reg", c.object_reg, path);
    s.x_reg = read_cone_site_reg(*e, "x_reg", c.x_reg, path);
    s.z_reg = read_cone_site_reg(*e, "z_reg", c.z_reg, path);
    s.y_reg = read_cone_site_reg(*e, "y_reg", c.y_reg, path);
    const toml::value* guard = cfg_find(*e, "queue_guard");
    // Stays on unless the entry holds a real boolean false; a value of another type also reads as
    // true.
    s.queue_guard = guard && guard->is_boolean() ? guard->as_boolean() : true;
    if (s.address & 3u)
      throw std::runtime_error(fmt::format("{}: aspect-cone address 0x{:08X} is not instruction-aligned", path, s.address));
    // Compares word addresses without their segment bits, in a set of its own: sxy addresses are
    // not part of this test.
    if (!seen.insert(s.address & 0x1FFFFFFCu).second)
      throw std::runtime_error(fmt::format("{}: duplicate aspect-cone address 0x{:08X}", path, s.address));
    cfg.ws_aspect_cone_sites.push_back(s);
  }
}

}  // namespace TovrikV4
