// The shared table of edge cases (tests/data/edge_cases.txt) through the C++
// API and through the tool: each row's input gives the same bits, or the
// same refusal, on both. The C interface and the Python package run the same
// table (capi_edge_cases.c, python/test_edge_cases.py).
#include "edge.h"
#include "model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef GEONAV_CLI_EXE
#include "cli_run.h"
#endif

namespace {

using namespace geonav;

struct Case {
  int line = 0;         // of the table, for the messages
  bool to_pixel = true; // to-pixel, or to-latlon
  std::int32_t instr = 1;
  std::int32_t flip = 1;
  std::string a, b;        // the inputs as written
  bool none = false;       // hidden or missed
  std::string error;       // the message of a refused input
  double x = 0.0, y = 0.0; // the expected results (singles for to-pixel)
};

std::vector<Case> table() {
  std::ifstream in(std::string(GEONAV_SOURCE_DIR) + "/tests/data/edge_cases.txt");
  EXPECT_TRUE(in) << "cannot read tests/data/edge_cases.txt";
  std::vector<Case> cases;
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    text = text.substr(0, text.find('#'));
    std::istringstream s(text);
    std::string kind, result;
    Case c;
    c.line = n;
    if (!(s >> kind))
      continue;
    c.to_pixel = kind == "to-pixel";
    EXPECT_TRUE(c.to_pixel || kind == "to-latlon") << "line " << n;
    s >> c.instr >> c.flip >> c.a >> c.b >> result;
    if (result == "error") {
      std::getline(s >> std::ws, c.error);
      while (!c.error.empty() && c.error.back() == ' ')
        c.error.pop_back();
    } else if (result == "hidden" || result == "missed") {
      c.none = true;
    } else {
      std::string y;
      s >> y;
      c.x = std::strtod(result.c_str(), nullptr);
      c.y = std::strtod(y.c_str(), nullptr);
    }
    EXPECT_FALSE(s.fail()) << "line " << n << ": " << text;
    cases.push_back(c);
  }
  EXPECT_GT(cases.size(), 20u);
  return cases;
}

// The bits of a single and of a double, so that -0 and NaN count as what
// they are.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(EdgeCases, CppApi) {
  const Model m = sample_model();
  for (const Case &c : table()) {
    SCOPED_TRACE("edge_cases.txt:" + std::to_string(c.line));
    if (c.to_pixel) {
      float LAT = 0, LON = 0, LINE = 0, PIXEL = 0;
      std::int32_t ISTAT = -1;
      const auto error = latlon_radians(std::strtod(c.a.c_str(), nullptr),
                                        std::strtod(c.b.c_str(), nullptr), LAT, LON);
      EXPECT_EQ(error.value_or(""), c.error);
      if (error)
        continue;
      m.ll_to_lp(c.instr, c.flip, LAT, LON, LINE, PIXEL, ISTAT);
      EXPECT_EQ(ISTAT, c.none ? 1 : 0);
      if (!c.none) {
        EXPECT_EQ(bits(LINE), bits(static_cast<float>(c.x))) << LINE;
        EXPECT_EQ(bits(PIXEL), bits(static_cast<float>(c.y))) << PIXEL;
      }
    } else {
      float LAT = 0, LON = 0;
      std::int32_t ISTAT = -1;
      m.lp_to_ll(c.instr, c.flip, std::strtof(c.a.c_str(), nullptr),
                 std::strtof(c.b.c_str(), nullptr), LAT, LON, ISTAT);
      EXPECT_EQ(ISTAT, c.none ? 1 : 0);
      if (!c.none) {
        EXPECT_EQ(bits(degrees(LAT)), bits(c.x)) << degrees(LAT);
        EXPECT_EQ(bits(degrees(LON)), bits(c.y)) << degrees(LON);
      }
    }
  }
}

#ifdef GEONAV_CLI_EXE
// Each row as one input line of the tool's point stream, at 17 decimals
// (enough to read every single and double back exactly).
TEST(EdgeCases, Tool) {
  for (const Case &c : table()) {
    SCOPED_TRACE("edge_cases.txt:" + std::to_string(c.line));
    const auto r = cli_test::run({c.to_pixel ? "to-pixel" : "to-latlon", "--builtin-record",
                                  "--instrument", std::to_string(c.instr), "--flip",
                                  std::to_string(c.flip), "--decimals", "17"},
                                 c.a + " " + c.b + "\n");
    if (!c.error.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "geonav: input line 1: " + c.error + "\n");
      EXPECT_EQ(r.out, "error\n");
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream out(r.out);
    std::string x, y;
    out >> x >> y;
    if (c.none) {
      EXPECT_EQ(x + " " + y, "nan nan");
    } else if (c.to_pixel) {
      EXPECT_EQ(bits(std::strtof(x.c_str(), nullptr)), bits(static_cast<float>(c.x))) << x;
      EXPECT_EQ(bits(std::strtof(y.c_str(), nullptr)), bits(static_cast<float>(c.y))) << y;
    } else {
      EXPECT_EQ(bits(std::strtod(x.c_str(), nullptr)), bits(c.x)) << x;
      EXPECT_EQ(bits(std::strtod(y.c_str(), nullptr)), bits(c.y)) << y;
    }
  }
}
#endif

} // namespace
