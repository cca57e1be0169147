// Navigation models as values against the routines on the process-wide
// blocks: the same blocks, the same bits for every conversion, per point and
// in bulk; no trace line and no block touched while building; models of
// different times used at once from several threads.
#include "bulk.h"
#include "geonav.h"
#include "model.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace geonav;
using geonav::testing::driver_record;
using geonav::testing::EPOCH;
using geonav::testing::ideal_record;
using geonav::testing::MODELT;
using geonav::testing::same_model;
using geonav::testing::TraceCapture;

// One value serves both sides of each comparison: global_model unpacks it into the eight arguments
// of SETCONS, and Model::build takes it whole. If the two got different references, the instrument
// blocks would differ before any conversion ran.
constexpr ScanReference DRIVER_REFERENCE = {4, 3068, 2, 3068, 4, 1402, 2, 1402};

// Comparing bit patterns is stricter than == on floats: 0.0 and -0.0 count as different, while two
// NaNs with the same bits count as equal.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// A record with large attitude and misalignment: the driver's series with
// means a hundred times larger, and a large constant roll.
OaRecord large_attitude_record() {
  OaRecord r = driver_record();
  // Only the mean of each block is scaled; the sinusoids keep the driver's size. CONROLL below is
  // set outright, not multiplied.
  for (int k :
       {oa::ROLL_BLOCK, oa::PITCH_BLOCK, oa::YAW_BLOCK, oa::ROLLMIS_BLOCK, oa::PITCHMIS_BLOCK})
    r.set(k + oa::MEAN, r(k + oa::MEAN) * 100.0f);
  r.set(oa::CONROLL, 0.05f);
  return r;
}

struct RecordCase {
  const char *name;
  OaRecord record;
};

// The ideal record's longitude is in radians: -1.3089969 is 75 degrees west.
std::vector<RecordCase> records() {
  return {{"driver", driver_record()},
          {"ideal", ideal_record(-1.3089969f)},
          {"large attitude", large_attitude_record()}};
}

// The process-wide blocks for RECORD, as SETCONS and LMODEL leave them.
void global_model(const OaRecord &record, std::int32_t imc, const ScanReference &s, float &SUBLAT,
                  float &SUBLON) {
  // The blocks keep this content after the return, and the free routines called later read it.
  // Each call replaces the previous model, so a test must call this again before it compares
  // another case.
  SETCONS(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
  TraceCapture discard;
  // Cleared first, so the caller never compares uninitialised floats.
  SUBLAT = SUBLON = 0.0f;
  LMODEL(MODELT, EPOCH, record, imc, SUBLAT, SUBLON);
}

// Lines and pixels over the whole scan range of an instrument, and runs a
// hundredth of a pixel apart across the limb of the centre line and pixel.
void limb_grid(const Model &m, std::int32_t INSTR, std::vector<float> &lines,
               std::vector<float> &pixels) {
  // The first two conversions give opposite corners of the scan range, (0.2, -0.2) and (-0.2, 0.2)
  // in N-S and E-W angle; the third gives the centre. The result is 25 coarse values and 61 fine
  // ones on each axis, so 86 lines by 86 pixels, or 7396 points.
  float l0, p0, l1, p1, lc, pc;
  m.evsc2lpf(INSTR, 0.2f, -0.2f, l0, p0);
  m.evsc2lpf(INSTR, -0.2f, 0.2f, l1, p1);
  m.evsc2lpf(INSTR, 0.0f, 0.0f, lc, pc);
  lines.clear();
  pixels.clear();
  // Both ends are included: i = 0 gives the first corner, i = 12 the middle and i = 24 the
  // opposite corner, up to rounding.
  for (int i = 0; i <= 24; ++i) {
    lines.push_back(l0 + (l1 - l0) * static_cast<float>(i) / 24);
    pixels.push_back(p0 + (p1 - p0) * static_cast<float>(i) / 24);
  }
  // the limb of the centre line, found on the model itself
  auto on_earth = [&](float line, float pixel) {
    // Only the status matters here; the coordinates are dropped. The edge is searched with flip 1,
    // and the caller uses the same grid for both flips.
    float lat, lon;
    std::int32_t st;
    m.lp_to_ll(INSTR, 1, line, pixel, lat, lon, st);
    return st == 0;
  };
  // Bisection keeps in on the earth and out off it, which requires the centre to be located and
  // the end of the range not to be. Forty halvings are more than the 24 significant bits of a
  // float can resolve, so the bracket closes to neighbouring values; after that mid rounds to one
  // of the ends and nothing changes.
  float in = pc, out = p1;
  for (int k = 0; k < 40; ++k) {
    // The conditional below chooses which variable is assigned: a located midpoint becomes the new
    // in, any other the new out.
    const float mid = (in + out) / 2;
    (on_earth(lc, mid) ? in : out) = mid;
  }
  // The run reaches 0.3 pixel to either side of the last located position, so it holds points on
  // both sides of the limb. Near pixel 15000 neighbouring floats are about 0.001 apart, so steps
  // of 0.01 stay distinct.
  for (int k = -30; k <= 30; ++k)
    pixels.push_back(in + 0.01f * static_cast<float>(k));
  in = lc;
  // Both ends of the bracket are reset, because they still hold pixels from the first search. This
  // search varies the line and keeps the pixel at the centre.
  out = l1;
  for (int k = 0; k < 40; ++k) {
    const float mid = (in + out) / 2;
    (on_earth(mid, pc) ? in : out) = mid;
  }
  for (int k = -30; k <= 30; ++k)
    lines.push_back(in + 0.01f * static_cast<float>(k));
}

TEST(Model, BuildGivesTheBlocksOfSetconsAndLmodel) {
  for (const RecordCase &rc : records()) {
    for (std::int32_t imc : {0, 1}) {
      SCOPED_TRACE(std::string(rc.name) + " IMC " + std::to_string(imc));
      float SUBLAT, SUBLON;
      global_model(rc.record, imc, DRIVER_REFERENCE, SUBLAT, SUBLON);
      const Model m = Model::build(rc.record, MODELT, EPOCH, imc, DRIVER_REFERENCE);
      EXPECT_EQ(std::memcmp(&m.inst(), &INSTCOMM, sizeof INSTCOMM), 0);
      EXPECT_TRUE(same_model(m.el(), ELCOMM));
      EXPECT_EQ(bits(m.sublat()), bits(SUBLAT));
      EXPECT_EQ(bits(m.sublon()), bits(SUBLON));
      // This one is an ASSERT because the lines below dereference the pointer.
      ASSERT_NE(m.parameters(), nullptr);
      EXPECT_EQ(m.parameters()->time, MODELT);
      EXPECT_EQ(m.parameters()->epoch, EPOCH);
      EXPECT_EQ(m.parameters()->imc, imc);
      EXPECT_EQ(m.parameters()->scan_reference, DRIVER_REFERENCE);
      EXPECT_EQ(std::memcmp(m.parameters()->record.word, rc.record.word, sizeof rc.record.word), 0);
    }
  }
}

// Every conversion of a model against the routine on the process-wide blocks
// of the same contents, bit for bit, for each record, IMC, instrument and
// flip, over a grid that crosses the limb; then the bulk calls against the
// per-point results.
TEST(Model, ConversionsMatchTheRoutinesBitForBit) {
  // The same eight offsets serve every sounder position, in the per-point calls and in the bulk
  // call.
  const Mat42 DOFF{{2.8e-5f, 5.6e-5f, -2.8e-5f, -5.6e-5f, 8.4e-5f, 1.12e-4f, 1.4e-5f, 4.2e-5f}};
  for (const RecordCase &rc : records()) {
    for (std::int32_t imc : {0, 1}) {
      float SUBLAT, SUBLON;
      global_model(rc.record, imc, DRIVER_REFERENCE, SUBLAT, SUBLON);
      const Model m = Model::build(rc.record, MODELT, EPOCH, imc, DRIVER_REFERENCE);
      for (std::int32_t INSTR : {1, 2}) {
        for (std::int32_t IFLIP : {1, -1}) {
          SCOPED_TRACE(std::string(rc.name) + " IMC " + std::to_string(imc) + " instrument " +
                       std::to_string(INSTR) + " flip " + std::to_string(IFLIP));
          std::vector<float> lines, pixels;
          limb_grid(m, INSTR, lines, pixels);
          // Results are stored line by line with the pixel running fastest, the order in which the
          // grid call fills its outputs. With 86 pixels, line index 2 and pixel index 5 land at k
          // = 2 * 86 + 5 = 177.
          const std::size_t n = lines.size() * pixels.size();
          std::vector<float> lat(n), lon(n), ll_line(n), ll_pixel(n);
          std::vector<std::int32_t> st(n), ll_st(n);
          std::size_t mismatches = 0, located = 0;
          for (std::size_t l = 0; l < lines.size(); ++l) {
            for (std::size_t p = 0; p < pixels.size(); ++p) {
              const std::size_t k = l * pixels.size() + p;
              // line/pixel to scan angles and on to the earth
              const float NS = EVLN(INSTR, lines[l]);
              const float EW = SCPX(INSTR, pixels[p]);
              // Each comparison adds 0 or 1 to a count that is checked once after the loops, so a
              // broken conversion gives one failure and not thousands.
              mismatches += bits(m.evln(INSTR, lines[l])) != bits(NS);
              mismatches += bits(m.scpx(INSTR, pixels[p])) != bits(EW);
              float LAT, LON;
              std::int32_t ISTAT;
              LPOINT(INSTR, IFLIP, NS, EW, LAT, LON, ISTAT);
              // These per-point results are kept because the bulk calls further down are checked
              // against them.
              m.lp_to_ll(INSTR, IFLIP, lines[l], pixels[p], lat[k], lon[k], st[k]);
              mismatches +=
                  bits(lat[k]) != bits(LAT) || bits(lon[k]) != bits(LON) || st[k] != ISTAT;
              located += ISTAT == 0;
              // scan angles back to line and pixel
              float L1, P1, L2, P2;
              EVSC2LPF(INSTR, NS, EW, L1, P1);
              m.evsc2lpf(INSTR, NS, EW, L2, P2);
              mismatches += bits(L1) != bits(L2) || bits(P1) != bits(P2);
              // the located point back to scan angles, line and pixel
              const float la = ISTAT == 0 ? LAT : 0.3f, lo = ISTAT == 0 ? LON : 2.0f;
              float NS1, EW1, G1, NS2, EW2, G2;
              std::int32_t S1, S2;
              GPOINT_SILENT(INSTR, IFLIP, la, lo, NS1, EW1, S1, G1);
              m.gpoint(INSTR, IFLIP, la, lo, NS2, EW2, S2, G2);
              mismatches += bits(NS1) != bits(NS2) || bits(EW1) != bits(EW2) || S1 != S2 ||
                            bits(G1) != bits(G2);
              m.ll_to_lp(INSTR, IFLIP, la, lo, ll_line[k], ll_pixel[k], ll_st[k]);
              // When GPOINT_SILENT reports a nonzero status there is no conversion to line and
              // pixel: ll_to_lp is expected to hand back the scan angles themselves in its two
              // outputs.
              float LL = NS1, PP = EW1;
              if (S1 == 0)
                EVSC2LPF(INSTR, NS1, EW1, LL, PP);
              mismatches +=
                  bits(ll_line[k]) != bits(LL) || bits(ll_pixel[k]) != bits(PP) || ll_st[k] != S1;
            }
          }
          EXPECT_EQ(mismatches, 0u);
          // With the next check, this proves that the grid holds points both on and off the earth;
          // otherwise the match could be reached without testing one of the two paths.
          EXPECT_GT(located, 0u);
          EXPECT_LT(located, n);

          // the bulk calls on the model: the same bits
          std::vector<float> bl(n), bo(n), lines_k(n), pixels_k(n), lat_k(n), lon_k(n);
          std::vector<std::int32_t> bs(n);
          for (std::size_t k = 0; k < n; ++k) {
            lines_k[k] = lines[k / pixels.size()];
            pixels_k[k] = pixels[k % pixels.size()];
            lat_k[k] = st[k] == 0 ? lat[k] : 0.3f;
            lon_k[k] = st[k] == 0 ? lon[k] : 2.0f;
          }
          // Three threads do not divide the 7396 points evenly, so the split has to deal with a
          // remainder.
          const BulkOptions three{3};
          // The computed pair a, b is compared with the expected pair c, d, and status s with t; a
          // point counts once however many of its values differ.
          auto same = [&](const std::vector<float> &a, const std::vector<float> &b,
                          const std::vector<float> &c, const std::vector<float> &d,
                          const std::vector<std::int32_t> &s, const std::vector<std::int32_t> &t) {
            std::size_t bad = 0;
            for (std::size_t k = 0; k < n; ++k)
              bad += bits(a[k]) != bits(c[k]) || bits(b[k]) != bits(d[k]) || s[k] != t[k];
            return bad;
          };
          // The buffers bl, bo and bs are reused by every bulk call, so a refused call must stop
          // the test before values from an earlier call are compared.
          ASSERT_EQ(bulk_grid_lp_to_ll(m, INSTR, IFLIP, lines.size(), lines.data(), pixels.size(),
                                       pixels.data(), bl.data(), bo.data(), bs.data(), three),
                    BulkResult::OK);
          EXPECT_EQ(same(bl, bo, lat, lon, bs, st), 0u) << "grid";
          ASSERT_EQ(bulk_lp_to_ll(m, INSTR, IFLIP, n, lines_k.data(), pixels_k.data(), bl.data(),
                                  bo.data(), bs.data(), three),
                    BulkResult::OK);
          EXPECT_EQ(same(bl, bo, lat, lon, bs, st), 0u) << "points";
          ASSERT_EQ(bulk_ll_to_lp(m, INSTR, IFLIP, n, lat_k.data(), lon_k.data(), bl.data(),
                                  bo.data(), bs.data(), three),
                    BulkResult::OK);
          EXPECT_EQ(same(bl, bo, ll_line, ll_pixel, bs, ll_st), 0u) << "lat/lon to line/pixel";
          // the scan-angle calls against LPOINT and GPOINT_SILENT
          std::vector<float> ns(n), ew(n);
          // The angles come from the same routines and inputs as in the per-point loop, so lat,
          // lon and st are the expected results here too.
          for (std::size_t k = 0; k < n; ++k) {
            ns[k] = EVLN(INSTR, lines_k[k]);
            ew[k] = SCPX(INSTR, pixels_k[k]);
          }
          ASSERT_EQ(bulk_scan_to_ll(m, INSTR, IFLIP, n, ns.data(), ew.data(), bl.data(), bo.data(),
                                    bs.data(), three),
                    BulkResult::OK);
          EXPECT_EQ(same(bl, bo, lat, lon, bs, st), 0u) << "scan angles to lat/lon";
          std::vector<float> gns(n), gew(n);
          std::vector<std::int32_t> gst(n);
          // The per-point loop did not keep its scan angles, so they are computed again; g is
          // required by the call but not compared.
          for (std::size_t k = 0; k < n; ++k) {
            float g;
            GPOINT_SILENT(INSTR, IFLIP, lat_k[k], lon_k[k], gns[k], gew[k], gst[k], g);
          }
          ASSERT_EQ(bulk_ll_to_scan(m, INSTR, IFLIP, n, lat_k.data(), lon_k.data(), bl.data(),
                                    bo.data(), bs.data(), three),
                    BulkResult::OK);
          EXPECT_EQ(same(bl, bo, gns, gew, bs, gst), 0u) << "lat/lon to scan angles";
        }
      }

      // the detectors, both flips, on and off the earth
      std::vector<std::int32_t> ICX, INCX, ICY, INCY;
      std::vector<float> SVX, SVY, doff;
      // Sixty positions with icy running fastest, so position 37 in a failure message means icx 3
      // and icy 7.
      for (int icx = 0; icx <= 5; ++icx)
        for (int icy = 0; icy <= 9; ++icy) {
          ICX.push_back(icx);
          INCX.push_back(1402);
          ICY.push_back(icy);
          INCY.push_back(2580);
          SVX.push_back(-2.1e-5f);
          SVY.push_back(1.4e-5f);
          // The bulk call reads eight offsets per position, so the matrix is repeated for each
          // one, 480 floats in all. The output detll has the same layout, with position i starting
          // at 8 * i.
          doff.insert(doff.end(), DOFF.v, DOFF.v + 8);
        }
      for (std::int32_t IFLIP : {1, -1}) {
        std::vector<float> detll(8 * ICX.size());
        ASSERT_EQ(bulk_detectors(m, IFLIP, ICX.size(), ICX.data(), INCX.data(), ICY.data(),
                                 INCY.data(), SVX.data(), SVY.data(), doff.data(), detll.data(),
                                 BulkOptions{2}),
                  BulkResult::OK);
        for (std::size_t i = 0; i < ICX.size(); ++i) {
          Mat42 a, b;
          SNDELOC(IFLIP, ICX[i], INCX[i], ICY[i], INCY[i], SVX[i], SVY[i], DOFF, a);
          m.sndeloc(IFLIP, ICX[i], INCX[i], ICY[i], INCY[i], SVX[i], SVY[i], DOFF, b);
          EXPECT_EQ(std::memcmp(a.v, b.v, sizeof a.v), 0) << rc.name << " position " << i;
          EXPECT_EQ(std::memcmp(a.v, detll.data() + 8 * i, sizeof a.v), 0)
              << rc.name << " bulk position " << i;
        }
      }
    }
  }
}

TEST(Model, BuildingWritesNoTraceAndTouchesNoBlock) {
  float SUBLAT, SUBLON;
  // The blocks get a record, IMC and scan reference unlike those of the model built below, so a
  // stray write would change them visibly.
  global_model(ideal_record(0.5f), 0, {1, 2, 3, 4, 5, 6, 7, 8}, SUBLAT, SUBLON);
  const InstComm inst = INSTCOMM;
  const ElComm el = ELCOMM;
  // Capturing starts after global_model, whose own LMODEL call may write trace lines.
  TraceCapture trace;
  const Model m = Model::build(driver_record(), MODELT, EPOCH, 1, DRIVER_REFERENCE);
  float lat, lon;
  std::int32_t st;
  m.lp_to_ll(1, 1, 7000.0f, 15000.0f, lat, lon, st);
  EXPECT_EQ(trace.text(), "");
  EXPECT_EQ(std::memcmp(&inst, &INSTCOMM, sizeof inst), 0);
  EXPECT_TRUE(same_model(el, ELCOMM));
}

TEST(Model, CaptureCopiesTheBlocks) {
  float SUBLAT, SUBLON;
  global_model(driver_record(), 1, DRIVER_REFERENCE, SUBLAT, SUBLON);
  const Model m = Model::capture();
  EXPECT_EQ(std::memcmp(&m.inst(), &INSTCOMM, sizeof INSTCOMM), 0);
  EXPECT_TRUE(same_model(m.el(), ELCOMM));
  // The blocks hold a finished model but not the inputs it came from, so a captured model has no
  // parameters. The subsatellite point is NaN for the same reason: LMODEL returns it through
  // arguments.
  EXPECT_EQ(m.parameters(), nullptr);
  EXPECT_TRUE(std::isnan(m.sublat()) && std::isnan(m.sublon()));
}

// A model that comes out non-finite is refused, with the time in the message.
TEST(Model, NonFiniteModelsAreRefused) {
  OaRecord nan_roll = driver_record();
  nan_roll.set(oa::ROLL_BLOCK + oa::MEAN, std::nanf(""));
  // The messages spell out the time and epoch, so they must follow any change of MODELT or EPOCH.
  // Only the start of the text is compared, which lets the second case stop before the matrix
  // element.
  struct Case {
    const char *what;
    OaRecord record;
    double T;
    std::int32_t imc;
    const char *message;
  } cases[] = {
      {"far-away time", driver_record(), 1e308, 1,
       "the model at time 1e+308 (epoch 20557830, IMC 1) is not finite: its satellite position "
       "SATPOS(1) is not a finite number"},
      {"NaN roll series", nan_roll, MODELT, 1,
       "the model at time 20557850 (epoch 20557830, IMC 1) is not finite: its instrument matrix"},
  };
  for (const Case &c : cases) {
    try {
      // The returned model is dropped; reaching the next line at all means that the build was not
      // refused.
      Model::build(c.record, c.T, EPOCH, c.imc, DRIVER_REFERENCE);
      ADD_FAILURE() << c.what << ": built";
    } catch (const ModelError &e) {
      const std::string m = e.what();
      EXPECT_EQ(m.substr(0, std::string(c.message).size()), c.message) << c.what;
    }
  }
  // the same record at IMC 0 never reads the series
  EXPECT_NO_THROW(Model::build(nan_roll, MODELT, EPOCH, 0, DRIVER_REFERENCE));
}

// Two models of different times and scan references, used at once from
// several threads, each give exactly what they give alone, while the
// process-wide blocks hold a third model: a model that read the blocks
// would give that one's results.
TEST(Model, ConcurrentModelsGiveTheirOwnResults) {
  const Model a = Model::build(driver_record(), MODELT, EPOCH, 1, DRIVER_REFERENCE);
  const Model b = Model::build(large_attitude_record(), MODELT + 600.0, EPOCH, 1,
                               {4, 3000, 2, 3100, 4, 1300, 2, 1500});
  float SUBLAT, SUBLON;
  global_model(ideal_record(2.0f), 0, {3, 0, 1, 0, 3, 0, 1, 0}, SUBLAT, SUBLON);

  std::vector<float> lines, pixels;
  // 31 lines by 56 pixels, 1736 points in all.
  for (int l = 2000; l <= 14000; l += 400)
    lines.push_back(static_cast<float>(l));
  for (int p = 4000; p <= 26000; p += 400)
    pixels.push_back(static_cast<float>(p));
  const std::size_t n = lines.size() * pixels.size();
  struct Result {
    std::vector<float> lat, lon;
    std::vector<std::int32_t> st;
  };
  // Each call owns its output vectors and only reads the shared lines and pixels, so it can run on
  // several threads at once. The check is an EXPECT because an ASSERT cannot be used in a function
  // that returns a value.
  auto run = [&](const Model &m, unsigned threads) {
    Result r{std::vector<float>(n), std::vector<float>(n), std::vector<std::int32_t>(n)};
    EXPECT_EQ(bulk_grid_lp_to_ll(m, 1, 1, lines.size(), lines.data(), pixels.size(), pixels.data(),
                                 r.lat.data(), r.lon.data(), r.st.data(), BulkOptions{threads}),
              BulkResult::OK);
    return r;
  };
  // The single-threaded baselines are taken before any other thread starts.
  const Result alone_a = run(a, 1), alone_b = run(b, 1);
  std::size_t differ = 0;
  for (std::size_t k = 0; k < n; ++k)
    differ += bits(alone_a.lat[k]) != bits(alone_b.lat[k]);
  // More than 868 of the latitudes must differ; if the models agreed, a mix-up between them would
  // go unnoticed.
  ASSERT_GT(differ, n / 2) << "the two models must give different results";

  // Sized before the threads start, so the vector never reallocates while they write, and each
  // thread assigns only its own element.
  std::vector<Result> results(8);
  std::vector<std::thread> threads;
  // The index t is captured by value because the loop goes on changing it. Even threads use a and
  // odd ones b, each asking the bulk call for two threads.
  for (std::size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] { results[t] = run(t % 2 == 0 ? a : b, 2); });
  // Joining must come before the results are read, and destroying a thread that is still joinable
  // would end the program.
  for (auto &t : threads)
    t.join();
  for (std::size_t t = 0; t < results.size(); ++t) {
    const Result &want = t % 2 == 0 ? alone_a : alone_b;
    std::size_t bad = 0;
    for (std::size_t k = 0; k < n; ++k)
      bad += bits(results[t].lat[k]) != bits(want.lat[k]) ||
             bits(results[t].lon[k]) != bits(want.lon[k]) || results[t].st[k] != want.st[k];
    EXPECT_EQ(bad, 0u) << "thread " << t;
  }
}

} // namespace
