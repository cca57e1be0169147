// The state blocks hold zeros until their writers run.
#include "geonav.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

template <class T> bool all_zero_bytes(const T &block) {
  unsigned char zero[sizeof(T)] = {};
  return std::memcmp(&block, zero, sizeof(T)) == 0;
}

// Taken before main runs, so that no test that calls SETCONS or LMODEL
// earlier in the same process can hide a block that did not start at zero.
const bool INSTCOMM_ZERO_AT_START = all_zero_bytes(geonav::INSTCOMM);
const bool ELCOMM_ZERO_AT_START = all_zero_bytes(geonav::ELCOMM);

TEST(Blocks, ZeroAtProgramStart) {
  EXPECT_TRUE(INSTCOMM_ZERO_AT_START);
  EXPECT_TRUE(ELCOMM_ZERO_AT_START);
}

TEST(Blocks, StorageOrderAndWidths) {
  using geonav::ElComm;
  using geonav::InstComm;
  static_assert(sizeof(InstComm) == 9 * 2 * 4);
  static_assert(offsetof(InstComm, NSREF) == 8 && offsetof(InstComm, NSCTR) == 64);
  static_assert(offsetof(ElComm, INSTMAT) == 24 && offsetof(ElComm, QCONST) == 96);
  static_assert(offsetof(ElComm, PITCHANG) == 104 && offsetof(ElComm, ROLLMIS) == 120);
  geonav::Mat33 m{};
  m(2, 1) = 1.0; // column-major: element (2,1) is the second stored value
  EXPECT_EQ(m.v[1], 1.0);
}

} // namespace
