// The test driver end to end: the built executable's exit status, record
// structure and bytes, its write-failure exit, and its built-in record.
#include "numerics.h"
#include "statement.h"
#include "templates.h"
#include "testdata.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct DriverRun {
  int status = -1; // exit status, or -1 when the process did not exit normally
  std::string out; // standard output, raw bytes (empty when redirected)
  std::string err; // standard error
};

std::string read_fd(int fd) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

// Runs the driver; its standard output goes to a pipe, or to the file
// stdout_path when one is given.
DriverRun run_driver(const char *stdout_path = nullptr) {
  DriverRun run;
  char err_name[] = "/tmp/geonav_driver_err_XXXXXX";
  int err_fd = mkstemp(err_name);
  if (err_fd < 0)
    return run;
  unlink(err_name);
  int pipe_fd[2] = {-1, -1};
  if (stdout_path == nullptr && pipe(pipe_fd) != 0)
    return run;
  pid_t pid = fork();
  if (pid == 0) {
    int out_fd = stdout_path ? open(stdout_path, O_WRONLY) : pipe_fd[1];
    if (out_fd < 0)
      _exit(127);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (pipe_fd[0] >= 0)
      close(pipe_fd[0]);
    execl(GEONAV_TEST_EXE, GEONAV_TEST_EXE, static_cast<char *>(nullptr));
    _exit(127);
  }
  if (pipe_fd[0] >= 0) {
    close(pipe_fd[1]);
    run.out = read_fd(pipe_fd[0]);
    close(pipe_fd[0]);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus))
    run.status = WEXITSTATUS(wstatus);
  lseek(err_fd, 0, SEEK_SET);
  run.err = read_fd(err_fd);
  close(err_fd);
  return run;
}

// The records of a report: each one ends with CR LF, and a line feed without
// its carriage return is a fault that the caller sees as bare_lf.
struct Records {
  std::vector<std::string> lines;
  bool bare_lf = false;
  bool unterminated = false;
};

Records split_records(const std::string &bytes) {
  Records r;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    if (lf == std::string::npos) {
      r.unterminated = true;
      r.lines.push_back(bytes.substr(start));
      break;
    }
    if (lf == start || bytes[lf - 1] != '\r') {
      r.bare_lf = true;
      r.lines.push_back(bytes.substr(start, lf - start));
    } else {
      r.lines.push_back(bytes.substr(start, lf - 1 - start));
    }
    start = lf + 1;
  }
  return r;
}

bool starts_with(const std::string &s, const std::string &prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}
bool ends_with(const std::string &s, const std::string &suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Free-format integer items as a trace line renders them: " 1 -1".
std::string items(std::initializer_list<int> values) {
  std::string text;
  for (int v : values)
    text.append(" ").append(std::to_string(v));
  return text;
}

const DriverRun &driver_run() {
  static const DriverRun run = run_driver();
  return run;
}

TEST(Driver, ExitsZeroAndEndsEveryRecordWithCrLf) {
  const DriverRun &run = driver_run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_FALSE(run.out.empty());
  Records r = split_records(run.out);
  EXPECT_FALSE(r.bare_lf) << "a record ends with a line feed alone";
  EXPECT_FALSE(r.unterminated) << "the last record has no CR LF";
  EXPECT_EQ(run.out.find('\r'), run.out.find("\r\n")) << "a carriage return outside a terminator";
}

// Walks the report in the order the driver writes it: the fixed records must
// stand at their places in both passes, the computed records must have the
// widths of their templates, the trace lines must show what earlier steps left
// in the working variables, and the count must match the statuses met.
TEST(Driver, ReportFollowsTheFixedSequence) {
  const std::vector<std::string> rec = split_records(driver_run().out).lines;
  size_t i = 0;
  auto next = [&]() -> std::string { return i < rec.size() ? rec[i++] : std::string("<missing>"); };
  auto peek = [&]() -> std::string { return i < rec.size() ? rec[i] : std::string(); };
  // A record fixed by the built-in data.
  auto fixed = [&](const std::string &want) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    EXPECT_EQ(next(), want);
  };
  // A record with computed fields: its beginning and its full width.
  auto computed = [&](const std::string &prefix, size_t width) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    std::string r = next();
    EXPECT_TRUE(starts_with(r, prefix)) << '"' << r << "\" should begin \"" << prefix << '"';
    EXPECT_EQ(r.size(), width) << r;
  };

  const std::string point[3] = {"", "     LAT = 50.0000    LON =-150.0000",
                                "     LAT =-50.0000    LON = -50.0000"};
  int gpoint_failures = 0;
  int lpoint_failures = 0;
  std::ostringstream met;

  fixed(" EPOCH TIME test = 20557830.00000");
  // What the previous test point left: its status, and whether GPOINT or
  // LPOINT failed there.
  int last_istat = 0;
  bool last_gpoint_failed = false;
  bool last_lpoint_failed = false;
  bool first_model = true;
  for (int iflip : {1, -1}) {
    for (int imc : {0, 1}) {
      SCOPED_TRACE("IFLIP " + std::to_string(iflip) + " IMC " + std::to_string(imc));
      // LMODEL trace: T, EPOCH, IMC, then the leftover LAT and LON.
      std::string trace = next();
      EXPECT_TRUE(starts_with(trace, " 2.055785E+7 2.055783E+7 " + std::to_string(imc) + " "))
          << trace;
      if (first_model) {
        EXPECT_EQ(trace, " 2.055785E+7 2.055783E+7 0 0. 0.");
      } else if (last_lpoint_failed) {
        EXPECT_TRUE(ends_with(trace, " 999999. 999999.")) << trace;
      }
      first_model = false;

      fixed("");
      fixed("");
      computed(" IMC = " + std::to_string(imc) + "   SUBSATELLITE LAT =", 53);

      for (int instr : {1, 2}) {
        fixed("");
        fixed(" INSTRUMENT = " + std::to_string(instr));
        fixed("");
        fixed("   LAT/LON TO LINE/PIXEL TRANSFORMATION:");
        fixed(point[instr]);

        // GPOINT trace 1 at entry: INSTR, IFLIP, LAT, LON, then the leftover
        // NSANG, EWANG and ISTAT.
        std::string g1 = next();
        EXPECT_TRUE(starts_with(g1, items({instr, iflip}) + " ")) << g1;
        EXPECT_TRUE(ends_with(g1, items({last_istat}))) << g1;
        if (last_gpoint_failed) {
          EXPECT_TRUE(ends_with(g1, " 99999. 99999. 1")) << g1;
        }
        std::string g2 = next(); // visibility product, one item
        EXPECT_TRUE(starts_with(g2, " ") && g2.find(' ', 1) == std::string::npos) << g2;

        last_gpoint_failed = !starts_with(peek(), "     N-S =");
        last_lpoint_failed = false;
        if (last_gpoint_failed) {
          ++gpoint_failures;
          met << " GPOINT failed (IFLIP " << iflip << ", IMC " << imc << ", INSTR " << instr
              << ");";
          last_istat = 1;
          continue;
        }
        computed("     N-S =", 34);
        computed("     LINE =", 38);
        fixed("   LINE/PIXEL TO LAT/LON TRANSFORMATION:");
        computed("     LINE =", 38);
        computed("     N-S =", 34);
        last_lpoint_failed = !starts_with(peek(), "     LAT =");
        if (last_lpoint_failed) {
          ++lpoint_failures;
          met << " LPOINT failed (IFLIP " << iflip << ", IMC " << imc << ", INSTR " << instr
              << ");";
          last_istat = 1;
          continue;
        }
        computed("     LAT =", 36);
        last_istat = 0;
      }
    }
    SCOPED_TRACE("detectors, IFLIP " + std::to_string(iflip));
    fixed("");
    fixed("   CYCLES/INCREMENTS TO LAT/LON TRANSFORMATION:");
    fixed("     E-W CYCLES/INCREMENTS = 1, 2715");
    fixed("     N-S CYCLES/INCREMENTS = 5, 2580");
    fixed("     E-W SERVO ERROR = -21.00 (mrad)");
    fixed("     N-S SERVO ERROR =  14.00 (mrad)");
    fixed("");
    fixed("     DETECTOR      #1      #2      #3      #4");
    fixed("     E-W OFFSET   28.00   56.00  -28.00  -56.00 (mrad)");
    fixed("     N-S OFFSET   84.00  112.00   14.00   42.00 (mrad)");
    fixed("");
    for (int d = 1; d <= 4; ++d)
      computed("     DETECTOR #" + std::to_string(d) + "   LAT =", 48);
  }
  EXPECT_EQ(i, rec.size()) << "records left after the last detector";
  EXPECT_EQ(rec.size(), 151u - 6u * gpoint_failures - lpoint_failures);
  std::cout << "[ statuses ] GPOINT failures " << gpoint_failures << ", LPOINT failures "
            << lpoint_failures << ";" << (met.str().empty() ? " every status 0" : met.str()) << "; "
            << rec.size() << " records\n";
}

TEST(Driver, MatchesReferenceReport) {
  std::ifstream in(GEONAV_SOURCE_DIR "/tests/data/TEST.report", std::ios::binary);
  ASSERT_TRUE(in) << "reference report missing";
  std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string &got = driver_run().out;
  if (got == want)
    return;
  std::vector<std::string> a = split_records(got).lines, b = split_records(want).lines;
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n])
    ++n;
  ADD_FAILURE() << "report differs from the reference at record " << n + 1 << ":\n  got  \""
                << (n < a.size() ? a[n] : "<end>") << "\"\n  want \""
                << (n < b.size() ? b[n] : "<end>") << '"';
}

TEST(Driver, WriteFailureExitsTwoNamingTheFirstStatement) {
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full on this system";
  DriverRun run = run_driver("/dev/full");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("./TEST"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("209"), std::string::npos) << run.err;
}

// A detector whose line of sight misses the earth comes back at 999999.0 rad;
// in degrees that fits neither field of its detector record, and the records
// around it are unaffected.
TEST(DriverReport, DetectorOffTheEarthPrintsAsterisks) {
  using geonav::num::D;
  using geonav::num::ext;
  const double off = D(ext(999999.0f) * 57.29577951308232);
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  geonav::report::open(fileno(file));
  {
    geonav::report::Statement s;
    s.begin({"./TEST", 246}, geonav::templates::FMT246);
    const double lat[4] = {25.25, off, -22.5, off};
    const double lon[4] = {-118.75, off, -80.125, -79.5};
    for (std::int32_t I = 1; I <= 4; ++I) {
      s.put(I);
      s.put(lat[I - 1]);
      s.put(lon[I - 1]);
    }
    s.finish();
  }
  geonav::report::close();
  std::rewind(file);
  std::string bytes;
  for (int ch; (ch = std::fgetc(file)) != EOF;)
    bytes.push_back(static_cast<char>(ch));
  std::fclose(file);
  EXPECT_EQ(bytes, "     DETECTOR #1   LAT = 25.2500  LON =-118.7500\r\n"
                   "     DETECTOR #2   LAT =********  LON =*********\r\n"
                   "     DETECTOR #3   LAT =-22.5000  LON = -80.1250\r\n"
                   "     DETECTOR #4   LAT =********  LON = -79.5000\r\n");
}

// The count, multiple and power words of every attitude series block hold
// 32-bit integers at the block's first word plus these offsets; every other
// word is a real.
TEST(DriverData, RecordWordsHoldTheirKinds) {
  const geonav::OaRecord &rec = geonav::testdata::builtin_record();
  EXPECT_EQ(&rec, &geonav::testdata::rec);
  EXPECT_EQ(rec.bits(12), 0x19890320u);
  EXPECT_EQ(rec.bits(13), 0x62934567u);
  struct IntegerWord {
    int offset;
    std::int32_t value;
  };
  const IntegerWord integers[] = {{3, 15}, {34, 4}, {35, 2}, {36, 2}, {40, 2},
                                  {41, 3}, {45, 3}, {46, 2}, {50, 3}, {51, 3}};
  for (int K : {62, 117, 172, 227, 282}) {
    for (const IntegerWord &w : integers)
      EXPECT_EQ(rec.integer(K + w.offset), w.value) << "word " << K + w.offset;
  }
  struct RealWord {
    int word;
    float value;
  };
  const RealWord reals[] = {{5, -1.747405f}, {8, -0.006102979f}, {59, 0.0002f}, {60, 0.004363f},
                            {61, 0.0f},      {62, 0.0005f},      {63, 100.0f},  {66, 5e-6f},
                            {95, 5e-6f},     {99, 1e-5f},        {104, -1e-5f}, {116, 0.01f},
                            {227, -5e-5f},   {228, 10.0f},       {174, 0.001f}, {336, 0.01f}};
  for (const RealWord &w : reals)
    EXPECT_EQ(rec(w.word), w.value) << "word " << w.word;
}

} // namespace
