// The bulk calls allocate only to start their threads: nothing with one
// thread, and nothing once the threads they share are started, for a few
// rows as for many.
#include "alloc_counter.h"
#include "bulk.h"
#include "geonav.h"
#include "statement.h"
#include "testdata.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

using namespace geonav;

struct Grid {
  std::vector<float> line, pixel, a, b;
  std::vector<std::int32_t> st;
  explicit Grid(std::size_t lines, std::size_t pixels)
      : line(lines), pixel(pixels), a(lines * pixels), b(lines * pixels), st(lines * pixels) {
    for (std::size_t l = 0; l < lines; ++l)
      line[l] = 2000.0f + 10000.0f * static_cast<float>(l) / static_cast<float>(lines);
    for (std::size_t p = 0; p < pixels; ++p)
      pixel[p] = 5000.0f + 20000.0f * static_cast<float>(p) / static_cast<float>(pixels);
  }
};

void count_rows(std::size_t, std::size_t, void *user) { ++*static_cast<std::size_t *>(user); }

// Allocations made by the three bulk calls on a grid of the given size.
long bulk_allocations(std::size_t lines, std::size_t pixels, unsigned threads) {
  Grid g(lines, pixels);
  const std::size_t n = lines * pixels;
  std::size_t rows = 0;
  const BulkOptions o{threads, count_rows, &rows};
  const long before = alloc_counter::allocations.load();
  EXPECT_EQ(bulk_grid_lp_to_ll(1, 1, lines, g.line.data(), pixels, g.pixel.data(), g.a.data(),
                               g.b.data(), g.st.data(), o),
            BulkResult::OK);
  EXPECT_EQ(bulk_ll_to_lp(1, 1, n, g.a.data(), g.b.data(), g.a.data(), g.b.data(), g.st.data(), o),
            BulkResult::OK);
  EXPECT_EQ(bulk_lp_to_ll(2, -1, n, g.a.data(), g.b.data(), g.a.data(), g.b.data(), g.st.data(), o),
            BulkResult::OK);
  return alloc_counter::allocations.load() - before;
}

TEST(BulkAllocation, OnlyThreadStartUp) {
  SETCONS(4, 3068, 2, 3068, 4, 1402, 2, 1402);
  float SUBLAT = 0.0f, SUBLON = 0.0f;
  const int devnull = ::open("/dev/null", O_WRONLY);
  report::open(devnull);
  LMODEL(20557850.0, 20557830.0, testdata::rec, 1, SUBLAT, SUBLON);
  report::close();
  ::close(devnull);

  EXPECT_EQ(bulk_allocations(40, 300, 1), 0);
  // The first calls on four threads start the three helpers (and the pool
  // that keeps them); the calls after them wake the same helpers, for 12
  // rows or 400.
  const long first = bulk_allocations(12, 1100, 4);
  EXPECT_LE(first, 1 + 3 * 2) << "more than two allocations per started thread";
  EXPECT_EQ(bulk_allocations(12, 1100, 4), 0);
  EXPECT_EQ(bulk_allocations(400, 1100, 4), 0);
}

} // namespace
