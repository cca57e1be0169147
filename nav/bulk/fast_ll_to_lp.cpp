// Fast latitude/longitude -> line/pixel: the driver over chunks of points and
// the scalar kernel. The kernel and its error analysis are in
// fast_ll_to_lp_kernel.h; every point the kernel cannot vouch for goes
// through the model's own chain, GPOINT_SILENT and EVSC2LPF.
#include "fast.h"

#include "fast_internal.h"
#include "fast_ll_to_lp_kernel.h"
#include "geonav.h"
#include "numerics.h"

#include <algorithm>

namespace geonav::fast {

// Certifies each point as a group of one. A refused point gets an entry in FB and its outputs stay
// unwritten, so the caller must finish it; FB needs room for n entries.
std::size_t ll_chunk_scalar(const Consts &k, std::size_t n, const float *LAT, const float *LON,
                            float *LINE, float *PIXEL, std::int32_t *ISTAT, bool check,
                            Fallback *FB) {
  std::size_t nf = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float lat = LAT[i];
    const float lon = LON[i];
    const LlPoint<double, bool> r = ll_point<double, bool>(k, lat, lon, true);
    // With check false, uncertified results are stored too and the count returned is 0.
    if (check && !r.ok) {
      FB[nf++] = {static_cast<std::uint32_t>(i), lat, lon, r.wide};
      continue;
    }
    // The kernel has already rounded LINE and PIXEL to singles, so these casts change nothing.
    LINE[i] = r.visible ? static_cast<float>(r.LINE) : NOT_SEEN;
    PIXEL[i] = r.visible ? static_cast<float>(r.PIXEL) : NOT_SEEN;
    ISTAT[i] = r.visible ? 0 : 1;
  }
  return nf;
}

std::size_t ll_to_lp(const Model &M, std::int32_t INSTR, std::int32_t IFLIP, std::size_t N,
                     const float *LAT, const float *LON, float *LINE, float *PIXEL,
                     std::int32_t *ISTAT, Path path, std::size_t *wide) {
  const Consts k = make_consts(M.inst(), M.el(), INSTR, IFLIP);
  const Path run = resolve(path);
  const bool check = checks_enabled();
  std::size_t total = 0, by_design = 0;
  // A point adds at most one entry, so CHUNK entries suffice for a chunk.
  Fallback FB[CHUNK];
  for (std::size_t first = 0; first < N; first += CHUNK) {
    const std::size_t n = std::min(CHUNK, N - first);
    std::size_t nf = 0;
    // A model outside the analysis sends each point to the routine, even with checks off; these
    // count in the total but not in wide.
    if (!k.usable) {
      for (std::size_t i = 0; i < n; ++i)
        FB[nf++] = {static_cast<std::uint32_t>(i), LAT[first + i], LON[first + i], false};
    } else {
      nf = ll_chunk_on(run, k, n, LAT + first, LON + first, LINE + first, PIXEL + first,
                       ISTAT + first, check, FB);
    }
    for (std::size_t j = 0; j < nf; ++j) {
      // Indices are relative to the chunk: entry 3 of the second chunk is point CHUNK + 3.
      const std::size_t i = first + FB[j].index;
      M.ll_to_lp(INSTR, IFLIP, FB[j].a, FB[j].b, LINE[i], PIXEL[i], ISTAT[i]);
      by_design += FB[j].wide;
    }
    total += nf;
  }
  if (wide != nullptr)
    *wide = by_design;
  return total;
}

} // namespace geonav::fast
