// The attitude angle series on small fixture blocks. Expected values are
// worked out here term by term in extended precision, with the running sum
// rounded to single after every term; block words are placed by the offsets
// of the block layout (+2 mean, +3 harmonic count, +2i+2 and +2i+3 harmonic
// i, +34 power-weighted count, +5j+30 .. +5j+34 power-weighted sinusoid j).
#include "geonav.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using geonav::GATT;
using geonav::OaRecord;
using ext = long double;

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
float F(ext x) { return static_cast<float>(x); }

const float NaN = std::numeric_limits<float>::quiet_NaN();

// A record of zeros with one block whose words are set by offset.
struct Fixture {
  OaRecord rec{};
  std::int32_t K;
  explicit Fixture(std::int32_t k) : K(k) {}
  void real(int offset, float v) { rec.set(K + offset, v); }
  void integer(int offset, std::int32_t v) { rec.set_integer(K + offset, v); }
  float gatt(float attang, float exptim) const { return GATT(K, rec, attang, exptim); }
};

TEST(Gatt, MeanAlone) {
  Fixture f(62);
  f.real(2, 0.0123f);
  f.real(34 + 3, 5.0f); // amplitude of a power-weighted term not in use
  EXPECT_EQ(bits(f.gatt(0.37f, 12.0f)), bits(0.0123f));
}

TEST(Gatt, ExponentialTerm) {
  struct Row {
    const char *what;
    float mean, tau, exptim;
    bool term;
  };
  const Row rows[] = {
      {"at its start", 0.0f, 100.0f, 0.0f, true},
      {"later", 0.002f, 100.0f, 30.0f, true},
      {"before its start", 0.002f, 100.0f, -0.5f, false},
      {"time constant 0", 0.002f, 0.0f, 30.0f, false},
      {"negative time constant", 0.002f, -100.0f, 30.0f, false},
  };
  const float amp = 0.0005f;
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Fixture f(172);
    f.real(0, amp);
    f.real(1, r.tau);
    f.real(2, r.mean);
    const float arg = F(-(ext(r.exptim) / r.tau));
    const float want = r.term ? F(ext(r.mean) + ext(amp) * expl(arg)) : r.mean;
    EXPECT_EQ(bits(f.gatt(0.37f, r.exptim)), bits(want));
  }
  // exp(-0) is 1: at its start the term is exactly the amplitude
  Fixture f(172);
  f.real(0, amp);
  f.real(1, 100.0f);
  EXPECT_EQ(bits(f.gatt(0.37f, 0.0f)), bits(amp));
}

// Harmonic i has the angle i * ATTANG + phase; only the last of N has an
// amplitude in the second row, so a wrong multiple or word shows.
TEST(Gatt, Harmonics) {
  const float mean = -0.001f, attang = 0.37f;
  {
    Fixture f(117);
    f.real(2, mean);
    f.integer(3, 1);
    f.real(4, 0.0007f);
    f.real(5, 0.25f);
    const float want = F(ext(mean) + ext(0.0007f) * cosl(F(1 * ext(attang) + 0.25f)));
    EXPECT_EQ(bits(f.gatt(attang, 0.0f)), bits(want));
  }
  {
    Fixture f(117);
    f.real(2, mean);
    f.integer(3, 3);
    f.real(2 * 1 + 3, 1.5f);
    f.real(2 * 2 + 3, -0.75f);
    f.real(2 * 3 + 2, 0.0007f);
    f.real(2 * 3 + 3, 0.25f);
    const float want = F(ext(mean) + ext(0.0007f) * cosl(F(3 * ext(attang) + 0.25f)));
    EXPECT_EQ(bits(f.gatt(attang, 0.0f)), bits(want));
  }
}

// One power-weighted sinusoid: W = amplitude * (ATTANG - origin)^n rounded to
// single, times the cosine of k * ATTANG + phase. The power is formed by
// repeated squaring, a negative one from the extended reciprocal. The rows
// marked "rounding" use angles where an unrounded base or W, or a reciprocal
// rounded to single, changes the result.
TEST(Gatt, PowerWeightedTerm) {
  struct Row {
    const char *what;
    std::int32_t k, n;
    float attang, origin;
    ext (*power)(float base);
  };
  const Row rows[] = {
      {"power 0 at the origin", 2, 0, 0.731f, 0.731f, [](float) -> ext { return 1; }},
      {"power 1", -1, 1, 0.731f, 0.05f, [](float b) -> ext { return b; }},
      {"power 3", 3, 3, 0.731f, 0.05f, [](float b) -> ext { return ext(b) * (ext(b) * b); }},
      {"power 3, rounding of W", 3, 3, 0x1.891c78p-1f, 0.05f,
       [](float b) -> ext { return ext(b) * (ext(b) * b); }},
      {"power 3, rounding of the base", 3, 3, 0x1.21f1ecp-1f, 0.05f,
       [](float b) -> ext { return ext(b) * (ext(b) * b); }},
      {"power 5", 1, 5, 0.731f, 0.05f,
       [](float b) -> ext {
         const ext b2 = ext(b) * b;
         return ext(b) * (b2 * b2);
       }},
      {"power -1", 4, -1, 0.731f, 0.05f, [](float b) -> ext { return 1 / ext(b); }},
      {"power -3", 2, -3, 0.731f, 0.05f,
       [](float b) -> ext {
         const ext r = 1 / ext(b);
         return r * (r * r);
       }},
      {"power -3, rounding of the reciprocal", 2, -3, 0x1.0154c8p-1f, 0.05f,
       [](float b) -> ext {
         const ext r = 1 / ext(b);
         return r * (r * r);
       }},
      {"power -2, negative base", 1, -2, 0.1f, 0.77f,
       [](float b) -> ext {
         const ext r = 1 / ext(b);
         return r * r;
       }},
  };
  const float mean = 0.0003f, amp = 2.5e-5f, phase = 0.3f;
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Fixture f(227);
    f.real(2, mean);
    f.integer(34, 1);
    f.integer(35, r.k);
    f.integer(36, r.n);
    f.real(37, amp);
    f.real(38, phase);
    f.real(39, r.origin);
    const float base = F(ext(r.attang) - r.origin);
    const float W = F(ext(amp) * r.power(base));
    const float want = F(ext(mean) + ext(W) * cosl(F(ext(r.k) * r.attang + phase)));
    EXPECT_EQ(bits(f.gatt(r.attang, 0.0f)), bits(want));
  }
}

// Counts of 0 and below add no term, whatever the rest of the block holds.
TEST(Gatt, CountsOfZeroAndBelowAddNothing) {
  const std::int32_t counts[] = {0, -1, INT32_MIN};
  for (std::int32_t N : counts)
    for (std::int32_t M : counts) {
      SCOPED_TRACE(testing::Message() << "N " << N << " M " << M);
      Fixture f(282);
      for (int w = 4; w <= 54; ++w)
        f.real(w, 0.5f);
      f.real(2, 0.004f);
      f.integer(3, N);
      f.integer(34, M);
      EXPECT_EQ(bits(f.gatt(0.37f, 5.0f)), bits(0.004f));
    }
}

// Counts beyond the block's room mark a corrupt block: NaN, and no word past
// the counts is read (the block is the record's last, so a read past the
// block would also leave the record). A count stored as the real 15.0 reads
// as 1097859072.
TEST(Gatt, CorruptCountsGiveNaN) {
  struct Row {
    const char *what;
    std::uint32_t N, M;
  };
  const Row rows[] = {
      {"harmonic count as the real 15.0", bits(15.0f), 0},
      {"harmonic count 16", 16, 0},
      {"harmonic count INT32_MAX", 0x7fffffffu, 1},
      {"power-weighted count as the real 4.0", 15, bits(4.0f)},
      {"power-weighted count 5", 0, 5},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Fixture f(282);
    f.real(2, 0.004f);
    f.rec.set_bits(f.K + 3, r.N);
    f.rec.set_bits(f.K + 34, r.M);
    EXPECT_TRUE(std::isnan(f.gatt(0.37f, 5.0f)));
  }
}

// A block that would not lie wholly inside the record reads nothing: the
// last block that fits starts at word 282, the first at word 1.
TEST(Gatt, BlockOutsideTheRecordGivesNaN) {
  OaRecord rec{};
  rec.set(282 + 2, 0.004f);
  rec.set(1 + 2, 0.003f);
  EXPECT_EQ(bits(GATT(282, rec, 0.37f, 5.0f)), bits(0.004f));
  EXPECT_EQ(bits(GATT(1, rec, 0.37f, 5.0f)), bits(0.003f));
  for (std::int32_t k : {283, 336, 0, -5})
    EXPECT_TRUE(std::isnan(GATT(k, rec, 0.37f, 5.0f))) << "KBLOCK " << k;
}

// Counts 15 and 4 fill the block to its last word, +54. The neighbouring
// blocks hold NaN, so reading one word too far either way spoils the result.
TEST(Gatt, FullBlockUsedToItsLastWord) {
  Fixture f(117);
  for (int w = 62; w <= 116; ++w)
    f.rec.set(w, NaN);
  for (int w = 172; w <= 226; ++w)
    f.rec.set(w, NaN);

  const float attang = 0.37f, exptim = 12.5f;
  const float expamp = 0.0005f, tau = 40.0f, mean = 0.002f;
  f.real(0, expamp);
  f.real(1, tau);
  f.real(2, mean);
  f.integer(3, 15);
  float a[16], phi[16];
  for (int i = 1; i <= 15; ++i) {
    a[i] = F(ext(1e-4f) * i);
    phi[i] = F(ext(0.1f) * i - 0.7f);
    f.real(2 * i + 2, a[i]);
    f.real(2 * i + 3, phi[i]);
  }
  f.integer(34, 4);
  const std::int32_t k[5] = {0, 1, 2, -3, 4};
  const std::int32_t n[5] = {0, 0, 3, -2, 5};
  const float A[5] = {0, 2e-5f, 3e-5f, -1e-5f, 4e-6f};
  const float psi[5] = {0, 0.3f, -0.2f, 1.1f, 0.05f};
  const float theta[5] = {0, 0.1f, -0.4f, 0.9f, 0.25f};
  for (int j = 1; j <= 4; ++j) {
    f.integer(5 * j + 30, k[j]);
    f.integer(5 * j + 31, n[j]);
    f.real(5 * j + 32, A[j]);
    f.real(5 * j + 33, psi[j]);
    f.real(5 * j + 34, theta[j]);
  }

  float S = mean;
  S = F(ext(S) + ext(expamp) * expl(F(-(ext(exptim) / tau))));
  for (int i = 1; i <= 15; ++i)
    S = F(ext(S) + ext(a[i]) * cosl(F(ext(i) * attang + phi[i])));
  ext power[5];
  float base[5];
  for (int j = 1; j <= 4; ++j)
    base[j] = F(ext(attang) - theta[j]);
  power[1] = 1;
  power[2] = ext(base[2]) * (ext(base[2]) * base[2]);
  const ext r3 = 1 / ext(base[3]);
  power[3] = r3 * r3;
  const ext b4sq = ext(base[4]) * base[4];
  power[4] = ext(base[4]) * (b4sq * b4sq);
  for (int j = 1; j <= 4; ++j) {
    const float W = F(ext(A[j]) * power[j]);
    S = F(ext(S) + ext(W) * cosl(F(ext(k[j]) * attang + psi[j])));
  }

  EXPECT_EQ(bits(f.gatt(attang, exptim)), bits(S));
}

} // namespace
