// The sample orbit-and-attitude record: the test driver's built-in record,
// for users who need a record to start from. It is laid out by two tables,
// the words before the attitude series and the rows of the five series
// blocks, and expanded word by word at compile time; a word left out or given
// twice stops the build.
#include "record_io.h"

#include <bit>
#include <cstdint>

namespace geonav {
namespace {

// The 32 bits of a record word.
constexpr std::uint32_t real(float value) { return std::bit_cast<std::uint32_t>(value); }
constexpr std::uint32_t integer(std::int32_t value) { return std::bit_cast<std::uint32_t>(value); }
constexpr std::uint32_t bits(std::uint32_t value) { return value; }

// Words FIRST to LAST all hold WORD.
struct Range {
  int first;
  int last;
  std::uint32_t word;
};

// Reference values and orbit series, words 1 to 61. Words 12 and 13 are raw
// patterns that no routine reads.
constexpr Range HEADER[] = {
    {1, 4, real(0.0f)},          {5, 5, real(-1.747405f)},    {6, 6, real(84.06604f)},
    {7, 7, real(-0.034368493f)}, {8, 8, real(-0.006102979f)}, {9, 11, real(0.0f)},
    {12, 12, bits(0x19890320u)}, {13, 13, bits(0x62934567u)}, {14, 14, real(0.0f)},
    {15, 15, real(0.0003f)},     {16, 16, real(-0.0003f)},    {17, 17, real(-0.0002f)},
    {18, 59, real(0.0002f)},     {60, 60, real(0.004363f)},   {61, 61, real(0.0f)},
};

// One attitude series block: its first word and the three words that differ
// from block to block.
struct Block {
  int K;
  float expamp; // exponential amplitude, rad
  float exptau; // exponential time constant, min
  float mean;   // mean value, rad
};

constexpr Block BLOCKS[] = {
    {oa::ROLL_BLOCK, 0.0005f, 100.0f, 0.002f},   {oa::PITCH_BLOCK, 0.0005f, 100.0f, 0.002f},
    {oa::YAW_BLOCK, 0.0005f, 100.0f, 0.001f},    {oa::ROLLMIS_BLOCK, -5e-5f, 10.0f, 0.001f},
    {oa::PITCHMIS_BLOCK, -5e-5f, 10.0f, 0.001f},
};

// Every block holds 15 harmonics whose amplitudes and phases are all 5e-6,
// and the same four power-weighted sinusoids.
constexpr std::int32_t HARMONICS = 15;
constexpr float HARMONIC = 5e-6f;

struct PowerGroup {
  std::int32_t multiple;
  std::int32_t power;
  float amplitude;
  float phase;
  float origin;
};

constexpr PowerGroup POWER_GROUPS[] = {
    {2, 2, 1e-5f, 0.0f, 0.01f},
    {2, 3, -1e-5f, 0.0f, 0.01f},
    {3, 2, 1e-5f, 0.0f, 0.01f},
    {3, 3, -1e-5f, 0.0f, 0.01f},
};

// Fills a record and checks that each word is written exactly once.
struct Layout {
  OaRecord record{};
  bool written[OaRecord::WORDS]{};

  constexpr void fill(int first, int last, std::uint32_t word) {
    for (int n = first; n <= last; ++n) {
      if (n < 1 || n > OaRecord::WORDS || written[n - 1])
        throw "record word out of range or written twice";
      written[n - 1] = true;
      record.word[n - 1] = word;
    }
  }
  constexpr void put(int n, std::uint32_t word) { fill(n, n, word); }
};

constexpr OaRecord expand() {
  Layout out;
  for (const Range &r : HEADER)
    out.fill(r.first, r.last, r.word);
  for (const Block &b : BLOCKS) {
    out.put(b.K + oa::EXPAMP, real(b.expamp));
    out.put(b.K + oa::EXPTAU, real(b.exptau));
    out.put(b.K + oa::MEAN, real(b.mean));
    out.put(b.K + oa::NHARM, integer(HARMONICS));
    for (int i = 1; i <= oa::MAXHARM; ++i) {
      out.put(b.K + oa::HARMAMP(i), real(HARMONIC));
      out.put(b.K + oa::HARMPHASE(i), real(HARMONIC));
    }
    out.put(b.K + oa::NPOWER, integer(oa::MAXPOWER));
    int j = 0;
    for (const PowerGroup &g : POWER_GROUPS) {
      const int group = b.K + oa::PWGROUP(++j);
      out.put(group + oa::PWMULT, integer(g.multiple));
      out.put(group + oa::PWPOWER, integer(g.power));
      out.put(group + oa::PWAMP, real(g.amplitude));
      out.put(group + oa::PWPHASE, real(g.phase));
      out.put(group + oa::PWORIGIN, real(g.origin));
    }
  }
  for (bool w : out.written)
    if (!w)
      throw "record word left unset";
  return out.record;
}

} // namespace

constinit const OaRecord SAMPLE_RECORD = expand();

const OaRecord &sample_record() { return SAMPLE_RECORD; }

} // namespace geonav
