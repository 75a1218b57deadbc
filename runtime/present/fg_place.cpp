// Placement of a recorded frame's vertices at an in-between time: camera and own-match vertices moved in 3-D and
// projected again, neighbours following placed edges or their primitive, coincident vertices welded, the HUD matched
// and blended on screen, and the view affines reprojection uses. Render thread only; lookups are bounded tables.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "present/fg_geometry.h"

namespace {

// R_t: the rotation of q scaled to the fraction t of its angle.
void partial_matrix(const double q[4], double t, double r[9]) {
  // The sine of the half angle, floored at zero because rounding can push w just past 1. Below
  // 1e-9 the axis has no usable direction and dividing by it would blow up, so the result is the
  // identity.
  const double w = q[0];
  const double sn = sqrt(fmax(0.0, 1 - w * w));
  if (!(sn > 1e-9)) {
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(r, id, sizeof id);
    return;
  }
  const double theta = 2 * acos(fmin(fabs(w), 1.0));
  double ax[3] = {q[1] / sn, q[2] / sn, q[3] / sn};
  // q and -q are the same rotation; theta was taken from |w|, so the axis has to flip along with
  // it to keep the shorter turn. Example: a quarter turn has w = 0.7071 and theta = 90 degrees,
  // and t = 0.5 gives h = 22.5 degrees, a 45 degree turn.
  if (w < 0)
    for (double& c : ax) c = -c;
  const double h = t * theta / 2;
  const double qt[4] = {cos(h), ax[0] * sin(h), ax[1] * sin(h), ax[2] * sin(h)};
  fg_quat_matrix(qt, r);
}

// Row-major matrix times column vector. `o` must not overlap `v`, whose components are read again
// after o[0] is written.
void mul(const double r[9], const double v[3], double o[3]) {
  for (int k = 0; k < 3; ++k) o[k] = r[3 * k] * v[0] + r[3 * k + 1] * v[1] + r[3 * k + 2] * v[2];
}

// Table sizes must be powers of two because slot_find wraps with size - 1 as a mask. 200 gives
// 256, and anything up to 64 gives 64.
uint32_t pow2_at_least(uint64_t n) {
  uint64_t s = 64;
  while (s < n) s *= 2;
  return (uint32_t)s;
}

// A table entry is live when its stamp is the table's current one, so reusing the table needs no clearing.
struct Slot {
  // The key is a screen position in sixteenths of a pixel; dx and dy are sums of `count` deltas,
  // not averages.
  int32_t kx, ky;
  uint32_t stamp;
  uint32_t count;
  float dx, dy;
};

// Finds the entry of a key or claims one with zero sums, by linear probing. An entry with an old
// stamp ends the probe, so at least one must remain; callers size the table to at least twice the
// keys they can insert.
Slot* slot_find(Slot* t, uint32_t size, uint32_t stamp, int32_t kx, int32_t ky) {
  uint32_t i = ((uint32_t)kx * 73856093u ^ (uint32_t)ky * 19349663u) & (size - 1);
  while (t[i].stamp == stamp && (t[i].kx != kx || t[i].ky != ky)) i = (i + 1) & (size - 1);
  if (t[i].stamp != stamp) t[i] = {kx, ky, stamp, 0, 0, 0};
  return &t[i];
}

bool finite2(float a, float b) { return isfinite(a) && isfinite(b); }

// Working memory of the placement, grown to the largest frame and kept (the render thread places every frame of a
// generation; fresh zeroed pages for each would cost more than the arithmetic).
struct Scratch {
  void* p = nullptr;
  size_t bytes = 0;
  // `n` bytes, zeroed when asked; null when the allocation fails (the old block is kept).
  void* get(size_t n, bool zero) {
    // A block that is not zeroed still holds the previous use's bytes. A later call that grows it
    // may move it, so pointers from an earlier get on the same object are then dead.
    if (n > bytes) {
      void* grown = realloc(p, n);
      if (!grown) return nullptr;
      p = grown;
      bytes = n;
    }
    if (zero) memset(p, 0, n);
    return p;
  }
};
Scratch s_dx, s_dy, s_edge, s_weld_at;

// The hash tables' memory: `size` entries with no live one, by a fresh stamp (cleared only when it grows or the
// stamps wrap). Null when the allocation fails.
struct Table {
  Slot* t = nullptr;
  size_t cap = 0;
  uint32_t stamp = 0;
  Slot* begin(uint32_t size, uint32_t* stamp_out) {
    // realloc leaves the new part uninitialised, where a random stamp could look live, so the
    // whole table is cleared. Stamps restart at 1, which keeps zero as a value that is never
    // current.
    if (size > cap || stamp == UINT32_MAX) {
      if (size > cap) {
        void* grown = realloc(t, sizeof(Slot) * size);
        if (!grown) return nullptr;
        t = (Slot*)grown;
        cap = size;
      }
      memset(t, 0, sizeof(Slot) * cap);
      stamp = 0;
    }
    *stamp_out = ++stamp;
    return t;
  }
};
// Shared by the primitive rule and the welding in turn. The second begin makes the first one's
// entries stale, so each pass must finish with its entries before the next starts.
Table s_table;

}  // namespace

void fg_cam_place(const FgPrimList* b, FgCamFit* fit, const FgVertexState* states, float t, float* xo, float* yo,
                  float* extents) {
  const uint32_t nv = 3 * b->count;
  // The outputs start as the recorded positions, so each early return below leaves the frame
  // drawable as it was recorded. `extents` is written only once the fit and the time have been
  // accepted.
  for (uint32_t q = 0; q < b->count; ++q)
    for (int v = 0; v < 3; ++v) xo[3 * q + v] = b->items[q].sx[v], yo[3 * q + v] = b->items[q].sy[v];
  if (t >= 1 || !fit || !fit->ok) return;
  if (t < 0) t = 0;
  if (extents) memset(extents, 0, sizeof(float) * 16);
  double rr[FG_MAX_VIEWS][9], rt[FG_MAX_VIEWS][9], tt[FG_MAX_VIEWS][3];
  for (uint32_t v = 0; v < fit->views && v < FG_MAX_VIEWS; ++v) {
    fg_quat_matrix(fit->view[v].rot, rr[v]);
    partial_matrix(fit->view[v].rot, t, rt[v]);
    for (int k = 0; k < 3; ++k) tt[v][k] = t * fit->view[v].trans[k];
  }
  // Zeroed deltas mean "does not move", the result for a vertex that no rule reaches. At least one
  // element is requested because a first request of zero bytes would return null and read as a
  // failed allocation.
  float* dx = (float*)s_dx.get(sizeof(float) * (nv ? nv : 1), true);
  float* dy = (float*)s_dy.get(sizeof(float) * (nv ? nv : 1), true);
  uint8_t* edge_placed = (uint8_t*)s_edge.get(nv ? nv : 1, true);
  if (!dx || !dy || !edge_placed) return;
  uint32_t clamped = 0, guessed = 0, n3 = 0;
  for (uint32_t i = 0; i < nv; ++i) {
    const FgVertexState& s = states[i];
    if (s.state == FG_V_NEIGHBOURS) ++n3;
    if ((s.state != FG_V_CAMERA && s.state != FG_V_OWN) || s.view < 0 || (uint32_t)s.view >= fit->views) continue;
    const FgPrim& pm = b->items[i / 3];
    const int v = (int)(i % 3);
    const double p[3] = {pm.view[3 * v], pm.view[3 * v + 1], pm.view[3 * v + 2]};
    const double d = pm.dist[v];
    // Too near or behind the eye to divide by; the delta stays zero.
    if (p[2] < 1) continue;
    double pt[3];
    if (s.state == FG_V_OWN) {
      // At t = 0 this is the vertex's own target, at t = 1 its recorded position.
      for (int k = 0; k < 3; ++k) pt[k] = s.target[k] + (p[k] - s.target[k]) * t;
    } else {
      // The fit maps A to B as b = R a + T. This undoes it with a = R^T (p - T), reading the
      // columns of r as the transpose, then moves a forward by R_t and t T. At t = 1 that returns
      // p.
      const double* tr = fit->view[s.view].trans;
      const double c[3] = {p[0] - tr[0], p[1] - tr[1], p[2] - tr[2]};
      const double* r = rr[s.view];
      const double a[3] = {r[0] * c[0] + r[3] * c[1] + r[6] * c[2], r[1] * c[0] + r[4] * c[1] + r[7] * c[2],
                           r[2] * c[0] + r[5] * c[1] + r[8] * c[2]};
      mul(rt[s.view], a, pt);
      for (int k = 0; k < 3; ++k) pt[k] += tt[s.view][k];
    }
    // Keeps a vertex from coming so close that its projection explodes: a recorded depth of 400
    // may shrink to 100, and one of 40 to no less than 16.
    const double floor_z = fmax(p[2] * 0.25, 16.0);
    if (pt[2] < floor_z) pt[2] = floor_z, ++clamped;
    // The delta is the difference of two projections, added later to the recorded position, so
    // whatever offset or rounding that position carries survives. With d = 300, moving x = 100
    // from z = 300 to z = 150 goes from 100 to 200, a delta of +100.
    dx[i] = (float)(pt[0] * d / pt[2] - p[0] * d / p[2]);
    dy[i] = (float)(pt[1] * d / pt[2] - p[1] * d / p[2]);
  }

  // Decided by state alone: a camera or own-match vertex skipped above still counts as placed,
  // with its zero delta.
  auto moved = [&](uint32_t i) { return states[i].state == FG_V_CAMERA || states[i].state == FG_V_OWN; };

  // Edge rule: neighbours lying on a placed edge take the edge's delta there (closes T-junctions).
  if (n3) {
    // Cells are 16 pixels wide and their indices are clamped to -64..128, so the grid never
    // exceeds 193 x 193 however far off screen a vertex lies. Positions beyond that share the
    // border cells.
    static constexpr int CELL = 16, CMIN = -64, CMAX = 128;
    float minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    for (uint32_t i = 0; i < nv; ++i)
      minx = fminf(minx, xo[i]), maxx = fmaxf(maxx, xo[i]), miny = fminf(miny, yo[i]), maxy = fmaxf(maxy, yo[i]);
    auto cell = [](float c) { return std::clamp((int)floorf(c / (float)CELL), CMIN, CMAX); };
    const int cx0 = cell(minx), cx1 = cell(maxx), cy0 = cell(miny), cy1 = cell(maxy);
    const uint32_t w = (uint32_t)(cx1 - cx0 + 1), h = (uint32_t)(cy1 - cy0 + 1);
    int32_t* head = (int32_t*)malloc(sizeof(int32_t) * (size_t)w * h);
    int32_t* next = (int32_t*)malloc(sizeof(int32_t) * nv);
    float* best = (float*)malloc(sizeof(float) * nv);
    if (head && next && best) {
      for (uint32_t c = 0; c < w * h; ++c) head[c] = -1;
      for (uint32_t i = 0; i < nv; ++i) {
        // An edge must pass closer than 0.75 pixel to claim the vertex; after that only a nearer
        // edge replaces it.
        best[i] = 0.75f;
        if (states[i].state != FG_V_NEIGHBOURS) continue;
        // Each cell is a linked list through `next`, ended by -1, holding neighbour vertices only.
        // Placed vertices are the source of deltas and never receive one here.
        const uint32_t c = (uint32_t)(cell(yo[i]) - cy0) * w + (uint32_t)(cell(xo[i]) - cx0);
        next[i] = head[c];
        head[c] = (int32_t)i;
      }
      for (uint32_t q = 0; q < b->count; ++q)
        for (int k = 0; k < 3; ++k) {
          const uint32_t e0 = 3 * q + k, e1 = 3 * q + (k + 1) % 3;
          if (!moved(e0) || !moved(e1)) continue;
          const float ex = xo[e1] - xo[e0], ey = yo[e1] - yo[e0];
          const float len2 = ex * ex + ey * ey;
          // Edges under a pixel long have no stable direction, and len2 is the divisor below; a
          // NaN length fails the test too.
          if (!(len2 >= 1)) continue;
          const int bx0 = cell(fminf(xo[e0], xo[e1])), bx1 = cell(fmaxf(xo[e0], xo[e1]));
          const int by0 = cell(fminf(yo[e0], yo[e1])), by1 = cell(fmaxf(yo[e0], yo[e1]));
          // Bounds the search for huge edges. A box of 64 x 64 cells, about 1024 pixels square,
          // still passes; for larger ones the vertices are left to other edges or to the primitive
          // rule.
          if ((int64_t)(bx1 - bx0 + 1) * (by1 - by0 + 1) > 4096) continue;
          for (int cy = by0; cy <= by1; ++cy)
            for (int cx = bx0; cx <= bx1; ++cx)
              for (int32_t i = head[(uint32_t)(cy - cy0) * w + (uint32_t)(cx - cx0)]; i >= 0; i = next[i]) {
                // Position along the edge, 0 at e0 and 1 at e1. The ends are excluded because
                // vertices meeting there are joined by the welding. With end deltas of 4 and 8, s
                // = 0.25 gives 5.
                const float s = ((xo[i] - xo[e0]) * ex + (yo[i] - yo[e0]) * ey) / len2;
                if (!(s > 0 && s < 1)) continue;
                const float px = xo[e0] + s * ex - xo[i], py = yo[e0] + s * ey - yo[i];
                const float dist = sqrtf(px * px + py * py);
                if (!(dist < best[i])) continue;
                best[i] = dist;
                dx[i] = dx[e0] + s * (dx[e1] - dx[e0]);
                dy[i] = dy[e0] + s * (dy[e1] - dy[e0]);
                edge_placed[i] = 1;
              }
        }
    }
    // If one of these allocations failed, edge_placed is still all zero and the primitive rule
    // handles every neighbour vertex.
    free(head), free(next), free(best);

    // Primitive rule: the rest take the average delta of the moving vertices of every primitive they belong to.
    const uint32_t size = pow2_at_least(2ull * n3);
    uint32_t stamp = 0;
    Slot* tab = s_table.begin(size, &stamp);
    if (tab) {
      for (uint32_t q = 0; q < b->count; ++q) {
        float sx = 0, sy = 0;
        int n = 0;
        for (int k = 0; k < 3; ++k)
          if (moved(3 * q + k) && finite2(dx[3 * q + k], dy[3 * q + k])) sx += dx[3 * q + k], sy += dy[3 * q + k], ++n;
        if (!n) continue;
        // The mean over this primitive's placed vertices. Non-finite deltas were left out, since
        // one would spoil every position that shares the entry.
        sx /= n, sy /= n;
        float spread = 0;
        for (int k = 0; k < 3; ++k)
          if (moved(3 * q + k) && finite2(dx[3 * q + k], dy[3 * q + k])) {
            const float ux = dx[3 * q + k] - sx, uy = dy[3 * q + k] - sy;
            // Squared distance of the farthest delta from the mean. Deltas of 0 and 4 pixels give
            // a mean of 2 and a spread of 4; above 1 the average is a guess, counted once per
            // primitive and vertex.
            spread = fmaxf(spread, ux * ux + uy * uy);
          }
        for (int k = 0; k < 3; ++k) {
          const uint32_t i = 3 * q + k;
          if (states[i].state != FG_V_NEIGHBOURS || edge_placed[i]) continue;
          // Keyed by position rather than index, so copies of a corner in different primitives
          // pool their averages.
          Slot* s = slot_find(tab, size, stamp, (int32_t)lrintf(16 * xo[i]), (int32_t)lrintf(16 * yo[i]));
          s->dx += sx, s->dy += sy, ++s->count;
          if (spread > 1) ++guessed;
        }
      }
      for (uint32_t i = 0; i < nv; ++i) {
        if (states[i].state != FG_V_NEIGHBOURS || edge_placed[i]) continue;
        Slot* s = slot_find(tab, size, stamp, (int32_t)lrintf(16 * xo[i]), (int32_t)lrintf(16 * yo[i]));
        // A zero count means that no primitive at this position had a placed vertex; the delta
        // stays zero.
        if (s->count) dx[i] = s->dx / s->count, dy[i] = s->dy / s->count;
      }
    }
  }

  // Welding: vertices that coincide on screen within one view move together.
  {
    // Twice the number of vertices: 1000 primitives ask for 6000 entries and get 8192.
    const uint32_t size = pow2_at_least(6ull * b->count);
    uint32_t stamp = 0;
    Slot* tab = s_table.begin(size, &stamp);
    // One block holds three arrays of nv entries: the table index, then the x keys, then the y
    // keys. It needs no zeroing because each element is written before it is read.
    uint32_t* at = (uint32_t*)s_weld_at.get(sizeof(uint32_t) * 3 * (nv ? nv : 1), false);
    if (tab && at) {
      // Keys first, so the probes can be fetched ahead: the table is far larger than the caches.
      int32_t* kx = (int32_t*)(at + nv);
      int32_t* ky = kx + nv;
      for (uint32_t i = 0; i < nv; ++i) {
        // The view sits in the top byte, with -1 becoming 255, so vertices of different views at
        // the same position stay apart.
        kx[i] = (int32_t)((uint32_t)lrintf(16 * xo[i]) ^ ((uint32_t)(uint8_t)states[i].view << 24));
        ky[i] = (int32_t)lrintf(16 * yo[i]);
      }
      constexpr uint32_t kAhead = 16;
      for (uint32_t i = 0; i < nv; ++i) {
        if (i + kAhead < nv) {
          const uint32_t j = i + kAhead;
          // Must repeat the hash of slot_find to be of use; a mismatch would cost time but not
          // change the result.
          __builtin_prefetch(&tab[((uint32_t)kx[j] * 73856093u ^ (uint32_t)ky[j] * 19349663u) & (size - 1)], 1);
        }
        // Unchanged vertices stay out, so they neither move nor hold back the ones they touch.
        if (states[i].state == FG_V_UNCHANGED || !finite2(dx[i], dy[i])) continue;
        Slot* s = slot_find(tab, size, stamp, kx[i], ky[i]);
        s->dx += dx[i], s->dy += dy[i], ++s->count;
        at[i] = (uint32_t)(s - tab);
      }
      // Every vertex that went in takes its entry's average; the deltas it went in with are unchanged till here.
      for (uint32_t i = 0; i < nv; ++i) {
        // Must be the same test as in the pass above, because at[i] is set only for vertices that
        // passed it. Those entries have a count of at least 1.
        if (states[i].state == FG_V_UNCHANGED || !finite2(dx[i], dy[i])) continue;
        const Slot& s = tab[at[i]];
        dx[i] = s.dx / s.count, dy[i] = s.dy / s.count;
      }
    }
  }

  if (fit->reprojection) {
    // Views smaller than 15 % of the largest keep their recorded positions under reprojection.
    // Next to a 320 x 240 view (76800) the limit is 11520, so a 100 x 100 view stays still.
    float largest = 0, areas[FG_MAX_VIEWS];
    for (uint32_t v = 0; v < fit->views; ++v) {
      const float* a = fit->view[v].area;
      areas[v] = (a[2] - a[0]) * (a[3] - a[1]);
      largest = fmaxf(largest, areas[v]);
    }
    for (uint32_t i = 0; i < nv; ++i)
      if (states[i].view >= 0 && (uint32_t)states[i].view < fit->views && areas[states[i].view] < 0.15f * largest)
        dx[i] = dy[i] = 0;
  }

  for (uint32_t i = 0; i < nv; ++i)
    if (finite2(dx[i], dy[i])) xo[i] += dx[i], yo[i] += dy[i];

  if (extents) {
    // Measures the gap opened at each side of a view, in the order left, top, right, bottom. Only
    // vertices recorded within a pixel of that border, or beyond it, count. One recorded at the
    // left edge and moved 6 pixels inward gives 6; outward moves leave the zero.
    for (uint32_t i = 0; i < nv; ++i) {
      const int v = states[i].view;
      if (v < 0 || (uint32_t)v >= fit->views || states[i].state == FG_V_UNCHANGED || !finite2(dx[i], dy[i])) continue;
      const float* a = fit->view[v].area;
      float* e = extents + 4 * v;
      const float x = xo[i] - dx[i], y = yo[i] - dy[i];
      if (x <= a[0] + 1) e[0] = fmaxf(e[0], x + dx[i] - a[0]);
      if (y <= a[1] + 1) e[1] = fmaxf(e[1], y + dy[i] - a[1]);
      if (x >= a[2] - 1) e[2] = fmaxf(e[2], a[2] - (x + dx[i]));
      if (y >= a[3] - 1) e[3] = fmaxf(e[3], a[3] - (y + dy[i]));
    }
  }
  fit->clamped = clamped;
  fit->guessed = guessed;
}

// `f` is the share of A, so it runs opposite to t: B at 100, A at 96 and f = 0.25 give 99. Only
// blended vertices are written, so x and y must already hold B's positions.
void fg_hud_lerp(const FgPrimList* b, const FgPrimList* a, float f, float* x, float* y, float tol) {
  if (!b || !a || !(f > 0 && f < 1)) return;
  uint32_t cursor = 0;
  for (uint32_t q = 0; q < b->count; ++q) {
    const FgPrim& pb = b->items[q];
    if (pb.src[0] || pb.src[1] || pb.src[2]) continue;
    int seen = 0;
    // Both lists are walked in drawing order. Each search looks at no more than 8 source-less
    // primitives of A past the last match, which bounds the cost and uses each A primitive at most
    // once.
    for (uint32_t j = cursor; j < a->count && seen < 8; ++j) {
      const FgPrim& pa = a->items[j];
      if (pa.src[0] || pa.src[1] || pa.src[2]) continue;
      ++seen;
      if (pa.prim_key != pb.prim_key || pa.view_key != pb.view_key) continue;
      // Advances even when the pair is then not blended, so a later twin in B pairs with the next
      // one in A.
      cursor = j + 1;
      // All three vertices must lie within the tolerance or none is moved; blending only some
      // would distort the triangle.
      bool within = true, differs = false;
      for (int v = 0; v < 3; ++v) {
        const float ex = fabsf(pa.sx[v] - pb.sx[v]), ey = fabsf(pa.sy[v] - pb.sy[v]);
        within = within && ex <= tol && ey <= tol;
        differs = differs || ex > 0 || ey > 0;
      }
      if (within && differs)
        for (int v = 0; v < 3; ++v) {
          x[3 * q + v] = pb.sx[v] + (pa.sx[v] - pb.sx[v]) * f;
          y[3 * q + v] = pb.sy[v] + (pa.sy[v] - pb.sy[v]) * f;
        }
      break;
    }
  }
}

// Writes one flag per primitive of B. The flags are cleared first, so a missing A or a failed
// allocation reports no match.
void fg_hud_match(const FgPrimList* b, const FgPrimList* a, float tol, uint8_t* flags) {
  memset(flags, 0, b->count);
  if (!a || !b->count) return;
  float* x = (float*)malloc(sizeof(float) * 3 * b->count);
  float* y = (float*)malloc(sizeof(float) * 3 * b->count);
  if (x && y) {
    for (uint32_t q = 0; q < b->count; ++q)
      for (int v = 0; v < 3; ++v) x[3 * q + v] = b->items[q].sx[v], y[3 * q + v] = b->items[q].sy[v];
    // The halfway blend serves as a probe: a position that differs from the recorded one
    // afterwards shows that a partner was found within `tol` and had moved.
    fg_hud_lerp(b, a, 0.5f, x, y, tol);
    for (uint32_t q = 0; q < b->count; ++q) {
      const FgPrim& p = b->items[q];
      const float w = *std::max_element(p.sx, p.sx + 3) - *std::min_element(p.sx, p.sx + 3);
      const float h = *std::max_element(p.sy, p.sy + 3) - *std::min_element(p.sy, p.sy + 3);
      bool mv = false;
      for (int v = 0; v < 3; ++v) mv = mv || x[3 * q + v] != p.sx[v] || y[3 * q + v] != p.sy[v];
      flags[q] = w <= 48 && h <= 48 && mv;
    }
  }
  free(x), free(y);
}

// With b = R a + T, time t is R_t a + t T. From A that is used directly; from B, a = R^T (b - T)
// gives the matrix R_t R^T and the translation t T - R_t R^T T, which reach identity and zero at t
// = 1. On a zero return m and tr are not written.
static int fg_affine(const FgCamFit* fit, int view, float t, float m[9], float tr[3], bool older) {
  if (!fit || view < 0 || (uint32_t)view >= fit->views || view >= FG_MAX_VIEWS) return 0;
  double r[9], rt[9], mm[9];
  const FgCamView& cv = fit->view[view];
  fg_quat_matrix(cv.rot, r);
  partial_matrix(cv.rot, t, rt);
  if (older) {
    memcpy(mm, rt, sizeof mm);
  } else {
    for (int i = 0; i < 3; ++i)  // R_t R^T
      for (int j = 0; j < 3; ++j) mm[3 * i + j] = rt[3 * i] * r[3 * j] + rt[3 * i + 1] * r[3 * j + 1] + rt[3 * i + 2] * r[3 * j + 2];
  }
  double mt[3];
  mul(mm, cv.trans, mt);
  for (int k = 0; k < 9; ++k) m[k] = (float)mm[k];
  for (int k = 0; k < 3; ++k) tr[k] = (float)(t * cv.trans[k] - (older ? 0 : mt[k]));
  return 1;
}

int fg_view_affine(const FgCamFit* fit, int view, float t, float m[9], float tr[3]) {
  return fg_affine(fit, view, t, m, tr, false);
}
int fg_view_affine_older(const FgCamFit* fit, int view, float t, float m[9], float tr[3]) {
  return fg_affine(fit, view, t, m, tr, true);
}
