// Writes the seed corpus of the fuzz targets into DIR/<target>/: the fixture
// records, the sample record in text and binary, records and C-interface
// inputs that show the faults of corrupt models, non-finite words, lost NaN
// payloads and bulk counts beyond memory, a few point streams and command
// lines. Deterministic: running it again writes the same bytes.
//
//   fuzz_make_corpus SOURCE_DIR/tests/cli SOURCE_DIR/tests/fuzz/corpus
#include "geonav_c.h"
#include "record_io.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace geonav;
namespace fs = std::filesystem;

namespace {

fs::path out_dir;

void write(const std::string &target, const std::string &name, const std::string &bytes) {
  fs::create_directories(out_dir / target);
  std::ofstream out(out_dir / target / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
    std::exit(1);
  }
}

std::string read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sample record's text with words written as the tokens given.
std::string text_with(std::initializer_list<std::pair<int, const char *>> words) {
  std::istringstream in(format_text_record(sample_record()));
  std::string out, line;
  for (int i = 0; std::getline(in, line); ++i) {
    for (auto [n, token] : words)
      if (i == n)
        line = token;
    out += line + "\n";
  }
  return out;
}

OaRecord record_with(std::initializer_list<std::pair<int, std::uint32_t>> words) {
  OaRecord rec = sample_record();
  for (auto [n, bits] : words)
    rec.set_bits(n, bits);
  return rec;
}

constexpr std::uint32_t NAN_BITS = 0x7fc00000u;
constexpr std::uint32_t INF_BITS = 0x7f800000u;
const std::uint32_t HUGE_BITS = std::bit_cast<std::uint32_t>(3.4e38f);
constexpr std::uint32_t INT32_MIN_BITS = 0x80000000u;
// Words of the attitude series blocks: the mean of the yaw block, the
// exponential amplitude of the roll misalignment block, the power of the
// first power-weighted sinusoid of the pitch misalignment block.
constexpr int YAW_MEAN = oa::YAW_BLOCK + oa::MEAN;
constexpr int ROLLMIS_EXPAMP = oa::ROLLMIS_BLOCK + oa::EXPAMP;
constexpr int PITCHMIS_POWER = oa::PITCHMIS_BLOCK + oa::PWGROUP(1) + oa::PWPOWER;
// The amplitude of the first harmonic of the yaw block: with the mean at
// 3.4e38 the yaw angle overflows to infinity.
constexpr int YAW_HARM1 = oa::YAW_BLOCK + oa::HARMAMP(1);

// An input of the C-interface target (fuzz_capi.cpp gives the layout).
class CapiInput {
public:
  CapiInput &patch_word(int n, std::uint32_t bits) {
    words_.push_back({n, bits});
    return *this;
  }
  CapiInput &time(double T) {
    raw_time_ = true;
    T_ = T;
    return *this;
  }
  CapiInput &imc(std::int32_t IMC) {
    imc_ = IMC;
    return *this;
  }
  // A double of the earth-location model: SATPOS(1..3) at 0-2, QCONST at 3,
  // INSTMAT column by column at 4-12.
  CapiInput &block_double(std::uint8_t index, double x) {
    blocks_.push_back({1, index, std::bit_cast<std::uint64_t>(x), 8});
    return *this;
  }
  // A single of it: PITCHANG, ROLLANG, YAWANG, PITCHMIS, ROLLMIS at 0-4.
  CapiInput &block_single(std::uint8_t index, float x) {
    blocks_.push_back({2, index, std::bit_cast<std::uint32_t>(x), 4});
    return *this;
  }
  CapiInput &counts(std::uint64_t N, std::uint64_t NLINES, std::uint64_t NPIXELS,
                    std::uint8_t flags) {
    N_ = N;
    NLINES_ = NLINES;
    NPIXELS_ = NPIXELS;
    flags_ = flags;
    return *this;
  }
  CapiInput &instrument(std::uint8_t choice) {
    instr_ = choice;
    return *this;
  }

  std::string bytes() const {
    std::string s;
    put<std::uint8_t>(s, static_cast<std::uint8_t>(words_.size()));
    for (auto [n, bits] : words_) {
      put<std::uint16_t>(s, static_cast<std::uint16_t>(n - 1));
      put<std::uint32_t>(s, bits);
    }
    put<std::uint8_t>(s, raw_time_ ? 1 : 0);
    if (raw_time_)
      put<double>(s, T_);
    else
      put<float>(s, 20.0f);
    put<std::int32_t>(s, imc_);
    put<std::uint8_t>(s, static_cast<std::uint8_t>(blocks_.size()));
    for (const BlockPatch &b : blocks_) {
      put<std::uint8_t>(s, b.kind);
      put<std::uint8_t>(s, b.index);
      if (b.width == 8)
        put<std::uint64_t>(s, b.bits);
      else
        put<std::uint32_t>(s, static_cast<std::uint32_t>(b.bits));
    }
    put<std::uint64_t>(s, N_);
    put<std::uint64_t>(s, NLINES_);
    put<std::uint64_t>(s, NPIXELS_);
    put<std::uint8_t>(s, instr_);
    put<std::uint8_t>(s, 0); // IFLIP 1
    put<std::uint8_t>(s, flags_);
    return s;
  }

private:
  template <class T> static void put(std::string &s, T value) {
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    s.append(raw, sizeof(T));
  }

  std::vector<std::pair<int, std::uint32_t>> words_;
  bool raw_time_ = false;
  double T_ = 0;
  std::int32_t imc_ = 1;
  struct BlockPatch {
    std::uint8_t kind, index;
    std::uint64_t bits;
    int width;
  };
  std::vector<BlockPatch> blocks_;
  std::uint64_t N_ = 6, NLINES_ = 3, NPIXELS_ = 4;
  std::uint8_t flags_ = 0, instr_ = 0;
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FIXTURE_DIR CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const fs::path fixtures = argv[1];
  out_dir = argv[2];
  const OaRecord &sample = sample_record();

  // Text records.
  write("record_text", "fixture.txt", read(fixtures / "record.txt"));
  write("record_text", "sample.txt", format_text_record(sample));
  write("record_text", "word11_nan.txt", text_with({{oa::REFYAWANG, "nan"}}));
  write("record_text", "word5_infinity.txt", text_with({{oa::REFLON, "-infinity"}}));
  write("record_text", "yaw_mean_3.4e38.txt", text_with({{YAW_MEAN, "3.4e38"}}));
  write("record_text", "yaw_sum_overflows.txt",
        text_with({{YAW_MEAN, "3.4e38"}, {YAW_HARM1, "3.4e38"}}));
  write("record_text", "rollmis_3.4e38.txt", text_with({{ROLLMIS_EXPAMP, "-3.4e38"}}));
  write("record_text", "power_int32_min.txt", text_with({{PITCHMIS_POWER, "-2147483648i"}}));
  write("record_text", "unread_nan_payload.txt", text_with({{2, "0x7fa00001"}}));

  // Binary records.
  const auto binary = [](const OaRecord &rec) { return format_binary_record(rec); };
  write("record_binary", "fixture.bin", read(fixtures / "record.bin"));
  write("record_binary", "sample_native.bin", binary(sample));
  write("record_binary", "sample_swapped.bin",
        format_binary_record(sample, std::endian::native == std::endian::little
                                         ? ByteOrder::Big
                                         : ByteOrder::Little));
  write("record_binary", "word11_nan.bin", binary(record_with({{oa::REFYAWANG, NAN_BITS}})));
  write("record_binary", "word11_inf.bin", binary(record_with({{oa::REFYAWANG, INF_BITS}})));
  write("record_binary", "word5_nan.bin", binary(record_with({{oa::REFLON, NAN_BITS}})));
  write("record_binary", "yaw_mean_3.4e38.bin", binary(record_with({{YAW_MEAN, HUGE_BITS}})));
  write("record_binary", "rollmis_inf.bin", binary(record_with({{ROLLMIS_EXPAMP, INF_BITS}})));
  write("record_binary", "power_int32_min.bin",
        binary(record_with({{PITCHMIS_POWER, INT32_MIN_BITS}})));
  write("record_binary", "unread_nan_payload.bin",
        binary(record_with({{2, 0x7fa00001u}, {13, 0xffc00123u}})));

  // C-interface inputs.
  write("capi", "sample.bin", CapiInput().bytes());
  write("capi", "word11_nan_imc0.bin",
        CapiInput().patch_word(oa::REFYAWANG, NAN_BITS).imc(0).bytes());
  write("capi", "word11_nan_imc1.bin", CapiInput().patch_word(oa::REFYAWANG, NAN_BITS).bytes());
  write("capi", "yaw_mean_3.4e38.bin", CapiInput().patch_word(YAW_MEAN, HUGE_BITS).bytes());
  write("capi", "yaw_sum_overflows.bin",
        CapiInput().patch_word(YAW_MEAN, HUGE_BITS).patch_word(YAW_HARM1, HUGE_BITS).bytes());
  write("capi", "power_int32_min.bin",
        CapiInput().patch_word(PITCHMIS_POWER, INT32_MIN_BITS).bytes());
  write("capi", "time_1e308.bin", CapiInput().time(1e308).bytes());
  write("capi", "satpos1_-1.93e106.bin", CapiInput().block_double(0, -1.93e106).bytes());
  const double dnan = std::numeric_limits<double>::quiet_NaN();
  const double dinf = std::numeric_limits<double>::infinity();
  write("capi", "instmat_nan.bin", CapiInput().block_double(4, dnan).bytes());
  write("capi", "instmat_inf_qconst_nan.bin",
        CapiInput().block_double(12, -dinf).block_double(3, dnan).bytes());
  write("capi", "misalignment_nan_3.4e38.bin",
        CapiInput()
            .block_single(3, std::numeric_limits<float>::quiet_NaN())
            .block_single(4, 3.4e38f)
            .bytes());
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  write("capi", "n_size_max.bin", CapiInput().counts(MAX, MAX, 2, 0).bytes());
  write("capi", "n_size_max_null.bin", CapiInput().counts(MAX, 2, MAX, 1).bytes());
  write("capi", "n_wraps_rows.bin", CapiInput().counts(MAX - 1000, 1u << 31, 1u << 31, 0).bytes());
  write("capi", "instrument_3.bin", CapiInput().instrument(5).bytes());

  // Point streams; 0x01 HIGH LOW stands for HIGH * 256 + LOW copies of '7'.
  write("columns", "readme.txt", "50 -150\n-50,-50\n# a point on the far side\n0 100\n");
  write(
      "columns", "detectors.txt",
      "1 2715 5 2580 -2.1e-5 1.4e-5 2.8e-5 5.6e-5 -2.8e-5 -5.6e-5 8.4e-5 1.12e-4 1.4e-5 4.2e-5\n");
  write("columns", "numbers.txt",
        "1e400 1e-400 +5 -0 .5 5. 0x1p3 inf nan 2147483648 -2147483648 +-1 1e-310\n"
        "3.4028236e38 3.4028235e38 1.17549435e-38 1e-45 007 -007i 4.9e-324\n");
  write("columns", "commas_crlf.txt", "50 -150\r\n1,,2\n,1\n1,\n 1 , 2 \n\t\r\n");
  // lines of exactly the reader's limit, one byte beyond it, and a long
  // comment; the last line without its line end
  static const char LONG_LINES[] = "1 2\n"
                                   "\x01\xff\xff"
                                   "7\n"
                                   "\x01\xff\xff\x01\x00\x02\n"
                                   "#\x01\x40\x00\n"
                                   "3 4";
  write("columns", "long_lines.txt", std::string(LONG_LINES, sizeof LONG_LINES - 1));

  // Command lines, one argument per line.
  write("options", "to_pixel.txt", "to-pixel\n--builtin-record\n--angles\n--decimals\n4\n");
  write("options", "model_time.txt", "model\n--builtin-record\n--time\n1e308\n");
  write("options", "to_latlon.txt",
        "to-latlon\n--record=record.txt\n--record-format=text\n--instrument=2\n--flip\n-1\n"
        "--threads=3\n");
  write("options", "detectors.txt",
        "detectors\n--builtin-record\n--scan-reference\n4,3068,2,3068,4,1402,2,1402\n--imc\n0\n");
  write("options", "refused.txt", "to-pixel\n--builtin-record\n--record\nx\n--decimals=18\n");
  write("options", "help.txt", "model\n--epoch\n--help\n");
  return 0;
}
