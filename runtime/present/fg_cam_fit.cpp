// The camera fit between two recorded frames: per view, match source vertices by hash, sample rigid motions with a
// fixed LCG, solve each with Horn's quaternion method, refine, judge, and classify the placed frame's vertices.
// Deterministic for a given input. Render thread only; the result record is read by the status record unlocked.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "present/fg_geometry.h"

FgCamFit g_fg_cam_fit;

void fg_cam_defaults(FgCamParams* p) {
  p->iterations = 64;
  p->tolerance = 1.0f;
  p->inlier_share = 0.5f;
  p->min_count = 24;
  p->max_turn = 0.35f;
  p->max_move = 0.5f;
  p->object_slack = 0.25f;
  p->accept_partial = 0;
  p->reprojection = 0;
}

static inline int src_order(const FgSample& a, const FgSample& b) {
  if (a.src != b.src) return a.src < b.src ? -1 : 1;
  if (a.x != b.x) return a.x < b.x ? -1 : 1;
  if (a.y != b.y) return a.y < b.y ? -1 : 1;
  if (a.z != b.z) return a.z < b.z ? -1 : 1;
  return 0;
}

int fg_src_cmp(const FgSample* a, const FgSample* b) { return src_order(*a, *b); }

// Sorts samples by src_order and drops exact duplicates; returns the count kept. Stable radix passes on the hash
// (the key that nearly always decides) and a sort of each run of equal hashes give the comparison sort's order at
// a fraction of its cost; without scratch it is the comparison sort.
static uint32_t sort_dedupe(FgSample* s, uint32_t n, FgSample* scratch) {
  if (scratch && n > 64) {
    uint32_t count[4][257] = {};
    for (uint32_t i = 0; i < n; ++i)
      for (int d = 0; d < 4; ++d) ++count[d][((s[i].src >> (8 * d)) & 0xFF) + 1];
    FgSample *from = s, *to = scratch;
    for (int d = 0; d < 4; ++d) {
      bool one_bucket = false;  // a byte every hash shares orders nothing
      for (int k = 0; k < 256 && !one_bucket; ++k) one_bucket = count[d][k + 1] == n;
      if (one_bucket) continue;
      for (int k = 0; k < 256; ++k) count[d][k + 1] += count[d][k];
      for (uint32_t i = 0; i < n; ++i) to[count[d][(from[i].src >> (8 * d)) & 0xFF]++] = from[i];
      std::swap(from, to);
    }
    if (from != s) memcpy(s, from, sizeof(FgSample) * n);
    for (uint32_t lo = 0; lo < n;) {
      uint32_t hi = lo + 1;
      while (hi < n && s[hi].src == s[lo].src) ++hi;
      if (hi - lo > 16) {
        std::sort(s + lo, s + hi, [](const FgSample& a, const FgSample& b) { return src_order(a, b) < 0; });
        lo = hi;
        continue;
      }
      for (uint32_t i = lo + 1; i < hi; ++i) {
        const FgSample v = s[i];
        uint32_t j = i;
        for (; j > lo && src_order(v, s[j - 1]) < 0; --j) s[j] = s[j - 1];
        s[j] = v;
      }
      lo = hi;
    }
  } else {
    std::sort(s, s + n, [](const FgSample& a, const FgSample& b) { return src_order(a, b) < 0; });
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (kept == 0 || src_order(s[kept - 1], s[i]) != 0) s[kept++] = s[i];
  return kept;
}

static inline void gather_prim(const FgPrim& pr, FgSample* out, uint32_t* n) {
  for (int v = 0; v < 3; ++v)
    if (pr.src[v]) out[(*n)++] = {pr.src[v], pr.view[3 * v], pr.view[3 * v + 1], pr.view[3 * v + 2], pr.dist[v]};
}

uint32_t fg_gather(const FgPrimList* list, uint32_t view_key, FgSample* out) {
  uint32_t n = 0;
  for (uint32_t p = 0; p < list->count; ++p)
    if (list->items[p].view_key == view_key) gather_prim(list->items[p], out, &n);
  FgSample* scratch = (FgSample*)malloc(sizeof(FgSample) * (n ? n : 1));
  n = sort_dedupe(out, n, scratch);
  free(scratch);
  return n;
}

void fg_quat_matrix(const double q[4], double r[9]) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  r[0] = 1 - 2 * (y * y + z * z), r[1] = 2 * (x * y - w * z), r[2] = 2 * (x * z + w * y);
  r[3] = 2 * (x * y + w * z), r[4] = 1 - 2 * (x * x + z * z), r[5] = 2 * (y * z - w * x);
  r[6] = 2 * (x * z - w * y), r[7] = 2 * (y * z + w * x), r[8] = 1 - 2 * (x * x + y * y);
}

int fg_fit_rigid(const float* a, const float* b, const uint32_t* idx, uint32_t count, double out[7]) {
  if (count == 0) return 0;
  double ca[3] = {0, 0, 0}, cb[3] = {0, 0, 0};
  for (uint32_t i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) ca[k] += a[3 * idx[i] + k], cb[k] += b[3 * idx[i] + k];
  for (int k = 0; k < 3; ++k) ca[k] /= count, cb[k] /= count;
  double s[3][3] = {};
  for (uint32_t i = 0; i < count; ++i) {
    double pa[3], pb[3];
    for (int k = 0; k < 3; ++k) pa[k] = a[3 * idx[i] + k] - ca[k], pb[k] = b[3 * idx[i] + k] - cb[k];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) s[r][c] += pa[r] * pb[c];
  }
  const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2], syx = s[1][0], syy = s[1][1], syz = s[1][2],
               szx = s[2][0], szy = s[2][1], szz = s[2][2];
  double m[4][4] = {{sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
                    {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
                    {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
                    {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz}};
  double v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0;
    for (int p = 0; p < 4; ++p)
      for (int q = 0; q < 4; ++q)
        if (p != q) off += m[p][q] * m[p][q];
    if (off < 1e-30) break;
    for (int p = 0; p < 3; ++p)
      for (int q = p + 1; q < 4; ++q) {
        if (fabs(m[p][q]) < 1e-300) continue;
        const double theta = (m[q][q] - m[p][p]) / (2 * m[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (fabs(theta) + sqrt(theta * theta + 1));
        const double c = 1 / sqrt(t * t + 1), sn = t * c;
        for (int r = 0; r < 4; ++r) {  // columns p, q of M J
          const double mrp = m[r][p], mrq = m[r][q];
          m[r][p] = c * mrp - sn * mrq;
          m[r][q] = sn * mrp + c * mrq;
        }
        for (int r = 0; r < 4; ++r) {  // rows p, q of J^T (M J)
          const double mpr = m[p][r], mqr = m[q][r];
          m[p][r] = c * mpr - sn * mqr;
          m[q][r] = sn * mpr + c * mqr;
        }
        m[p][q] = m[q][p] = 0;  // annihilated exactly; rounding residue would keep every sweep alive
        for (int r = 0; r < 4; ++r) {
          const double vrp = v[r][p], vrq = v[r][q];
          v[r][p] = c * vrp - sn * vrq;
          v[r][q] = sn * vrp + c * vrq;
        }
      }
  }
  int best = 0;
  for (int k = 1; k < 4; ++k)
    if (m[k][k] > m[best][best]) best = k;
  double q[4] = {v[0][best], v[1][best], v[2][best], v[3][best]};
  const double len = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(len > 0)) return 0;
  for (double& c : q) c /= len;
  if (q[0] < 0)
    for (double& c : q) c = -c;
  double r[9];
  fg_quat_matrix(q, r);
  for (int k = 0; k < 4; ++k) out[k] = q[k];
  for (int k = 0; k < 3; ++k) out[4 + k] = cb[k] - (r[3 * k] * ca[0] + r[3 * k + 1] * ca[1] + r[3 * k + 2] * ca[2]);
  return 1;
}

namespace {

struct Pairs {
  float* a;      // 3 per pair (the solver's input)
  float* b;      // 3 per pair
  double* soa;   // the same positions as doubles, one array each: a x, y, z, b x, y, z, then the thresholds
  uint8_t* in;   // inlier flags
  uint32_t n;
  uint32_t cap;  // pairs the arrays hold
  const double* col(int k) const { return soa + (size_t)k * cap; }
};

// Inlier flags of pairs [i0, i1) under the model (rotation r, translation m[4..6]): the squared length of
// R a + t - b below the pair's squared threshold, summed in the order of the plain formula so that every flag is
// what it would be pair by pair. Straight-line code over columns, which the compiler vectorises; an AVX2 build of
// the same body takes four pairs a step where the processor has it. No fused multiply-add in either, so both round
// alike. Chosen at the first call rather than by a load-time resolver, which would run before a sanitizer's
// runtime is up.
inline __attribute__((always_inline)) uint32_t fg_flags_body(const Pairs& pr, const double r[9], const double m[7],
                                                            uint32_t i0, uint32_t i1, uint8_t* out) {
  const double *ax = pr.col(0), *ay = pr.col(1), *az = pr.col(2), *bx = pr.col(3), *by = pr.col(4),
               *bz = pr.col(5), *thr2 = pr.col(6);
  uint32_t count = 0;
  for (uint32_t i = i0; i < i1; ++i) {
    const double e0 = r[0] * ax[i] + r[1] * ay[i] + r[2] * az[i] + m[4] - bx[i];
    const double e1 = r[3] * ax[i] + r[4] * ay[i] + r[5] * az[i] + m[5] - by[i];
    const double e2 = r[6] * ax[i] + r[7] * ay[i] + r[8] * az[i] + m[6] - bz[i];
    const uint8_t f = e0 * e0 + e1 * e1 + e2 * e2 < thr2[i];
    out[i - i0] = f;
    count += f;
  }
  return count;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("avx2"))) uint32_t fg_flags_avx2(const Pairs& pr, const double r[9], const double m[7],
                                                       uint32_t i0, uint32_t i1, uint8_t* out) {
  return fg_flags_body(pr, r, m, i0, i1, out);
}
#endif

uint32_t fg_flags(const Pairs& pr, const double r[9], const double m[7], uint32_t i0, uint32_t i1, uint8_t* out) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return fg_flags_avx2(pr, r, m, i0, i1, out);
#endif
  return fg_flags_body(pr, r, m, i0, i1, out);
}

uint32_t fg_classify(const Pairs& pr, const double m[7]) {
  double r[9];
  fg_quat_matrix(m, r);
  return fg_flags(pr, r, m, 0, pr.n, pr.in);
}

// Inliers of a sampled model, or any count <= `beat` once the model can no longer win (a later model must have
// strictly more), which keeps the winner exact while skipping most of the hopeless samples. Checked per block: a
// model that is out of the race inside a block still is at its end.
uint32_t fg_count_inliers(const Pairs& pr, const double m[7], uint32_t beat) {
  double r[9];
  fg_quat_matrix(m, r);
  constexpr uint32_t kBlock = 256;
  uint8_t scratch[kBlock];
  uint32_t count = 0;
  for (uint32_t i0 = 0; i0 < pr.n; i0 += kBlock) {
    const uint32_t i1 = pr.n - i0 > kBlock ? i0 + kBlock : pr.n;
    count += fg_flags(pr, r, m, i0, i1, scratch);
    if (count + (pr.n - i1) <= beat) return count;
  }
  return count;
}

// Refits on the current inliers, keeping the model when the solver fails.
void fg_refit(const Pairs& pr, double m[7], uint32_t* idx) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < pr.n; ++i)
    if (pr.in[i]) idx[n++] = i;
  double t[7];
  if (n >= 3 && fg_fit_rigid(pr.a, pr.b, idx, n, t)) memcpy(m, t, sizeof t);
}

double fg_median_depth(const FgSample* s, uint32_t n) {
  if (n == 0) return 0;
  double lo = s[0].z, hi = s[0].z;
  for (uint32_t i = 1; i < n; ++i) lo = fmin(lo, s[i].z), hi = fmax(hi, s[i].z);
  if (lo == hi) return lo;
  uint32_t bins[64] = {};
  for (uint32_t i = 0; i < n; ++i) ++bins[(int)((s[i].z - lo) / (hi - lo) * 63.999)];
  uint32_t run = 0;
  for (int b = 0; b < 64; ++b) {
    run += bins[b];
    if (2 * run >= n) return lo + (hi - lo) * (b + 0.5) / 64;
  }
  return hi;
}

// Where each hash begins in a sorted sample array: open addressing over a power of two at least twice the
// distinct hashes, each slot the hash and index + 1 (0 = empty). Answers what a binary search for the hash would,
// in one probe or two.
struct SrcIndex {
  uint32_t* slot = nullptr;  // pairs: hash, index + 1
  uint32_t mask = 0;
  bool build(const FgSample* s, uint32_t n) {
    uint32_t size = 64;
    while (size < 2 * (uint64_t)n) size *= 2;
    slot = (uint32_t*)calloc(2 * (size_t)size, sizeof(uint32_t));
    if (!slot) return false;
    mask = size - 1;
    for (uint32_t i = 0; i < n; ++i)
      if (i == 0 || s[i].src != s[i - 1].src) {
        uint32_t h = (s[i].src * 2654435761u) & mask;
        while (slot[2 * h + 1]) h = (h + 1) & mask;
        slot[2 * h] = s[i].src, slot[2 * h + 1] = i + 1;
      }
    return true;
  }
  // First index of `src`, or n when it is absent.
  uint32_t first(uint32_t n, uint32_t src) const {
    for (uint32_t h = (src * 2654435761u) & mask; slot[2 * h + 1]; h = (h + 1) & mask)
      if (slot[2 * h] == src) return slot[2 * h + 1] - 1;
    return n;
  }
};

// One view from its gathered and sorted samples of A (`sa`, `na`) and B: fills `cv` and, on success, the vertex
// states of B's primitives in the view.
void fg_fit_view(const FgSample* sa, uint32_t na, const FgSample* sb, uint32_t nb, const FgPrimList* b,
                 const FgCamParams* p, FgCamView* cv, int vi, FgVertexState* states) {
  const uint32_t key = cv->view_key;
  const size_t cap = nb ? nb : 1;
  int32_t* pair_of = (int32_t*)malloc(sizeof(int32_t) * cap);
  Pairs pr = {(float*)malloc(sizeof(float) * 3 * cap), (float*)malloc(sizeof(float) * 3 * cap),
              (double*)malloc(sizeof(double) * 7 * cap), (uint8_t*)malloc(cap), 0, (uint32_t)cap};
  uint32_t* idx = (uint32_t*)malloc(sizeof(uint32_t) * cap);
  SrcIndex ib;
  const bool indexed = ib.build(sb, nb);
  do {
    if (!pair_of || !pr.a || !pr.b || !pr.soa || !pr.in || !idx || !indexed) {
      cv->reason = "out of memory";
      break;
    }
    cv->samples = nb;
    // Both sample arrays are sorted by hash: one merging walk finds each B sample's candidates in A.
    const FgSample* lo = sa;
    for (uint32_t i = 0; i < nb; ++i) {
      pair_of[i] = -1;
      while (lo < sa + na && lo->src < sb[i].src) ++lo;
      // Nearest and second nearest by squared distance, the roots taken only when a second exists: where the
      // squares order two candidates the roots do not, their roots are equal and the ratio test refuses both ways.
      double q1 = INFINITY, q2 = INFINITY;
      const FgSample* best = nullptr;
      for (const FgSample* c = lo; c < sa + na && c->src == sb[i].src; ++c) {
        const double dx = c->x - sb[i].x, dy = c->y - sb[i].y, dz = c->z - sb[i].z;
        const double q = dx * dx + dy * dy + dz * dz;
        if (q < q1) q2 = q1, q1 = q, best = c;
        else if (q < q2) q2 = q;
      }
      if (!best || !(isinf(q2) || sqrt(q1) <= 0.5 * sqrt(q2))) continue;
      const uint32_t k = pr.n++;
      pr.a[3 * k] = best->x, pr.a[3 * k + 1] = best->y, pr.a[3 * k + 2] = best->z;
      pr.b[3 * k] = sb[i].x, pr.b[3 * k + 1] = sb[i].y, pr.b[3 * k + 2] = sb[i].z;
      for (int c = 0; c < 3; ++c) pr.soa[c * cap + k] = pr.a[3 * k + c], pr.soa[(3 + c) * cap + k] = pr.b[3 * k + c];
      const double thr = fmax(fabs((double)sb[i].z), 1.0) * p->tolerance / fmax((double)sb[i].dist, 1.0);
      pr.soa[6 * cap + k] = thr * thr;
      pair_of[i] = (int32_t)k;
    }
    cv->pairs = pr.n;
    if (pr.n < (uint32_t)(p->min_count > 0 ? p->min_count : 0)) {
      cv->reason = "few pairs";
      break;
    }
    if (p->iterations < 1 || pr.n == 0) {
      cv->reason = "no consistent camera";
      break;
    }
    uint32_t x = pr.n ^ 0x9E3779B9u, best_in = 0;
    double model[7] = {1, 0, 0, 0, 0, 0, 0};
    for (int it = 0; it < p->iterations; ++it) {
      uint32_t pick[3];
      for (uint32_t& k : pick) {
        x = 1664525u * x + 1013904223u;
        k = (x >> 8) % pr.n;
      }
      if (pick[0] == pick[1] || pick[0] == pick[2] || pick[1] == pick[2]) continue;
      double m[7];
      if (!fg_fit_rigid(pr.a, pr.b, pick, 3, m)) continue;
      const uint32_t c = fg_count_inliers(pr, m, best_in);
      if (c > best_in) best_in = c, memcpy(model, m, sizeof m);
      if (best_in == pr.n) break;  // nothing can have strictly more
    }
    if (best_in < 3) {
      cv->reason = "no consistent camera";
      break;
    }
    for (int r = 0; r < 2; ++r) {
      fg_classify(pr, model);
      fg_refit(pr, model, idx);
    }
    cv->inliers = fg_classify(pr, model);
    const double depth = fg_median_depth(sb, nb);
    const double move = sqrt(model[4] * model[4] + model[5] * model[5] + model[6] * model[6]);
    if ((double)pr.n * p->inlier_share > cv->inliers || cv->inliers < (uint32_t)(p->min_count > 0 ? p->min_count : 0)) {
      cv->reason = "few inliers";
      break;
    }
    if (2 * acos(fmin(fabs(model[0]), 1.0)) > p->max_turn) {
      cv->reason = "camera turned too far";
      break;
    }
    if (depth > 0 && move > depth * p->max_move) {
      cv->reason = "camera moved too far";
      break;
    }
    cv->ok = 1;
    memcpy(cv->rot, model, sizeof cv->rot);
    memcpy(cv->trans, model + 4, sizeof cv->trans);
    for (uint32_t q = 0; q < b->count; ++q) {
      const FgPrim& pm = b->items[q];
      if (pm.view_key != key) continue;
      for (int v = 0; v < 3; ++v) {
        if (!pm.src[v]) continue;
        FgVertexState& st = states[3 * q + v];
        st.state = FG_V_CAMERA;
        st.view = (int8_t)vi;
        const FgSample me = {pm.src[v], pm.view[3 * v], pm.view[3 * v + 1], pm.view[3 * v + 2], 0};
        const FgSample* f = sb + ib.first(nb, me.src);
        while (f < sb + nb && f->src == me.src && src_order(*f, me) < 0) ++f;
        if (f == sb + nb || src_order(*f, me) != 0 || pair_of[f - sb] < 0) continue;
        const uint32_t k = (uint32_t)pair_of[f - sb];
        st.matched = 1;
        if (pr.in[k]) continue;
        const float* pa = pr.a + 3 * k;
        const float* pb = pr.b + 3 * k;
        const double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
        if (sqrt(dx * dx + dy * dy + dz * dz) < fabs((double)pb[2]) * p->object_slack + 1) {
          st.state = FG_V_OWN;
          memcpy(st.target, pa, sizeof st.target);
        }
      }
    }
  } while (0);
  free(pair_of), free(pr.a), free(pr.b), free(pr.soa), free(pr.in), free(idx), free(ib.slot);
}

// The source samples of every view of a fit, gathered in one pass over a frame and sorted per view.
struct ViewSamples {
  FgSample* all = nullptr;
  FgSample* at[FG_MAX_VIEWS] = {};
  uint32_t n[FG_MAX_VIEWS] = {};
};

bool gather_views(const FgPrimList* list, const FgCamFit* fit, ViewSamples* out) {
  auto view_of = [fit](uint32_t key) {
    for (uint32_t v = 0; v < fit->views; ++v)
      if (fit->view[v].view_key == key) return (int)v;
    return -1;
  };
  uint32_t count[FG_MAX_VIEWS] = {}, largest = 0;
  size_t total = 0;
  for (uint32_t q = 0; q < list->count; ++q) {
    const FgPrim& pm = list->items[q];
    const int v = view_of(pm.view_key);
    if (v >= 0) count[v] += (pm.src[0] != 0) + (pm.src[1] != 0) + (pm.src[2] != 0);
  }
  for (uint32_t v = 0; v < fit->views; ++v) total += count[v], largest = std::max(largest, count[v]);
  out->all = (FgSample*)malloc(sizeof(FgSample) * (total + largest + 1));
  if (!out->all) return false;
  FgSample* at = out->all;
  for (uint32_t v = 0; v < fit->views; ++v) out->at[v] = at, at += count[v];
  FgSample* scratch = at;
  for (uint32_t q = 0; q < list->count; ++q) {
    const int v = view_of(list->items[q].view_key);
    if (v >= 0) gather_prim(list->items[q], out->at[v], &out->n[v]);
  }
  for (uint32_t v = 0; v < fit->views; ++v) out->n[v] = sort_dedupe(out->at[v], out->n[v], scratch);
  return true;
}

void fg_states_clear(FgVertexState* states, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) states[i] = {FG_V_UNCHANGED, -1, 0, {0, 0, 0}};
}

}  // namespace

int fg_cam_fit(const FgPrimList* a, const FgPrimList* b, const FgCamParams* p, FgCamFit* fit,
               FgVertexState* states) {
  memset(fit, 0, sizeof *fit);
  fit->reprojection = p->reprojection;
  fit->primitives = b->count;
  const uint32_t nv = 3 * b->count;
  fg_states_clear(states, nv);
  uint32_t view_prims[FG_MAX_VIEWS] = {};
  for (uint32_t q = 0; q < b->count; ++q) {
    const FgPrim& pm = b->items[q];
    if (!pm.src[0] && !pm.src[1] && !pm.src[2]) continue;
    uint32_t v = 0;
    while (v < fit->views && fit->view[v].view_key != pm.view_key) ++v;
    if (v == fit->views) {
      if (v == FG_MAX_VIEWS) {
        fit->reason = "too many views";
        return 0;
      }
      fit->view[v].view_key = pm.view_key;
      memcpy(fit->view[v].area, pm.area, sizeof pm.area);
      ++fit->views;
    }
    ++view_prims[v];
  }
  if (fit->views == 0) {
    fit->reason = "no projections";
    return 0;
  }
  ViewSamples sa, sb;
  const bool gathered = gather_views(a, fit, &sa) && gather_views(b, fit, &sb);
  int usable = 1, any_ok = 0;
  const char* first_reason = nullptr;
  for (uint32_t v = 0; v < fit->views; ++v) {
    if (gathered)
      fg_fit_view(sa.at[v], sa.n[v], sb.at[v], sb.n[v], b, p, &fit->view[v], (int)v, states);
    else
      fit->view[v].reason = "out of memory";
    if (fit->view[v].ok) {
      any_ok = 1;
      continue;
    }
    if (!first_reason) first_reason = fit->view[v].reason;
    if (view_prims[v] >= (uint32_t)(p->min_count > 0 ? p->min_count : 0) && usable) {
      usable = 0;
      fit->reason = fit->view[v].reason;
    }
  }
  free(sa.all), free(sb.all);
  // Small failing views are forgiven only beside a view that succeeded: a fit with no camera is no fit.
  if (usable && !any_ok) {
    usable = 0;
    fit->reason = first_reason;
  }
  if (!usable && p->accept_partial && any_ok) {
    for (uint32_t i = 0; i < nv; ++i)
      if (states[i].view >= 0 && !fit->view[states[i].view].ok) states[i] = {FG_V_UNCHANGED, -1, 0, {0, 0, 0}};
    usable = 1;
  }
  if (!usable) {
    fg_states_clear(states, nv);
    return 0;
  }
  for (uint32_t q = 0; q < b->count; ++q) {
    FgVertexState* s = states + 3 * q;
    const FgPrim& pm = b->items[q];
    if (s[0].state == FG_V_OWN || s[1].state == FG_V_OWN || s[2].state == FG_V_OWN)
      for (int v = 0; v < 3; ++v)
        if (s[v].state == FG_V_CAMERA && !s[v].matched) s[v].state = FG_V_NEIGHBOURS;
    const int moving = (s[0].state != 0) + (s[1].state != 0) + (s[2].state != 0);
    if (moving == 1 || moving == 2) {
      const int8_t view = s[2].view >= 0 ? s[2].view : s[1].view >= 0 ? s[1].view : s[0].view;
      for (int v = 0; v < 3; ++v)
        if (s[v].state == FG_V_UNCHANGED && !pm.src[v]) s[v].state = FG_V_NEIGHBOURS, s[v].view = view;
    }
  }
  for (uint32_t i = 0; i < nv; ++i) {
    switch (states[i].state) {
      case FG_V_CAMERA: ++fit->with_camera; break;
      case FG_V_OWN: ++fit->with_own_match; break;
      case FG_V_NEIGHBOURS: ++fit->like_neighbours; break;
      default: ++fit->unchanged; break;
    }
  }
  fit->ok = 1;
  return 1;
}

int fg_cam_fit_history(const FgRecordedFrame* older, const FgRecordedFrame* newer, int reproject, FgCamFit* fit,
                       FgVertexState* states, int* placed_newer) {
  FgCamParams p;
  fg_cam_defaults(&p);
  const FgRecordedFrame* placed = newer;
  int ok;
  if (reproject) {
    p.inlier_share = 0.3f;
    p.accept_partial = 1;
    p.reprojection = 1;
    ok = fg_cam_fit(&older->prims, &newer->prims, &p, fit, states);
  } else {
    // Place the older frame when the camera moves forward from newer to older in its main view; otherwise fit
    // forward and place the newer one.
    ok = fg_cam_fit(&newer->prims, &older->prims, &p, fit, states);
    int main_view = -1;
    for (uint32_t v = 0; v < fit->views; ++v)
      if (main_view < 0 || fit->view[v].samples > fit->view[main_view].samples) main_view = (int)v;
    if (ok && main_view >= 0 && fit->view[main_view].trans[2] > 0) {
      placed = older;
    } else {
      ok = fg_cam_fit(&older->prims, &newer->prims, &p, fit, states);
    }
  }
  *placed_newer = placed == newer;
  if (ok && placed->wide)
    for (uint32_t v = 0; v < fit->views; ++v) {
      float* a = fit->view[v].area;
      if (a[0] <= 0 && a[2] >= (float)(placed->display[2] - 1)) a[0] -= (float)placed->wide_offset, a[2] += (float)placed->wide_offset;
    }
  return ok;
}
