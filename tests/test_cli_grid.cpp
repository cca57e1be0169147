// End-to-end tests of geonav grid and geonav quicklook: the NetCDF file read
// back holds the bulk calls' results bit for bit, with its attributes; its
// memory does not grow with the grid; a run that fails leaves nothing behind
// and replaces nothing; the picture shows the disk where the model puts it,
// the graticule on its lines and the subsatellite point.
#include "bulk.h"
#include "cli_run.h"
#include "columns.h"
#include "model.h"
#include "numerics.h"
#include "record_io.h"

#include <gtest/gtest.h>

#include <netcdf.h>
#include <png.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace geonav::cli_test;
using geonav::Model;

// The conversions of the tool's edge, written out here so that the
// comparison does not rest on the tool's own helpers.
float to_degrees_single(float radians) {
  return geonav::num::F(geonav::num::ext(radians) * 57.29577951308232);
}
float to_radians(double degrees) {
  return geonav::num::F(geonav::num::ext(degrees) * 0.017453292519943295);
}

std::string temp_name(const char *what) {
  return std::string(GEONAV_BINARY_DIR) + "/cli-grid-" + what + "-" + std::to_string(getpid());
}

// ---- Reading a grid file back ----------------------------------------------

struct NcFile {
  int id = -1;
  explicit NcFile(const std::string &path) { EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), 0); }
  ~NcFile() {
    if (id >= 0)
      nc_close(id);
  }
  int var(const char *name) const {
    int v = -1;
    EXPECT_EQ(nc_inq_varid(id, name, &v), NC_NOERR) << name;
    return v;
  }
  std::size_t dim(const char *name) const {
    int d = -1;
    std::size_t n = 0;
    EXPECT_EQ(nc_inq_dimid(id, name, &d), NC_NOERR) << name;
    nc_inq_dimlen(id, d, &n);
    return n;
  }
  template <class T> std::vector<T> values(const char *name, std::size_t n) const {
    std::vector<T> v(n);
    int status = NC_NOERR;
    if constexpr (std::is_same_v<T, float>)
      status = nc_get_var_float(id, var(name), v.data());
    else if constexpr (std::is_same_v<T, double>)
      status = nc_get_var_double(id, var(name), v.data());
    else
      status = nc_get_var_schar(id, var(name), v.data());
    EXPECT_EQ(status, NC_NOERR) << name;
    return v;
  }
  std::string text(int var, const char *name) const {
    std::size_t n = 0;
    if (nc_inq_attlen(id, var, name, &n) != NC_NOERR)
      return "<none>";
    std::string s(n, '\0');
    nc_get_att_text(id, var, name, s.data());
    return s;
  }
  template <class T> std::vector<T> numbers(int var, const char *name) const {
    std::size_t n = 0;
    if (nc_inq_attlen(id, var, name, &n) != NC_NOERR)
      return {};
    std::vector<T> v(n);
    if constexpr (std::is_same_v<T, double>)
      nc_get_att_double(id, var, name, v.data());
    else if constexpr (std::is_same_v<T, float>)
      nc_get_att_float(id, var, name, v.data());
    else
      nc_get_att_int(id, var, name, v.data());
    return v;
  }
};

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One grid run and the model it must agree with.
struct GridCase {
  const char *name;
  std::vector<std::string> args;
  Model model;
  std::int32_t instr, flip;
  bool to_pixel;
  bool compressed;
  std::string record_attribute;
  double time, epoch;
  std::int32_t imc;
  std::array<std::int32_t, 8> ref;
  // FIRST, LAST, STEP of rows and columns
  std::array<double, 3> rows, columns;
};

std::vector<GridCase> grid_cases() {
  const geonav::OaRecord sample = geonav::sample_record();
  const geonav::OaRecord fixture = geonav::read_record(FIXTURES + "record.bin");
  const geonav::ScanReference driver = {4, 3068, 2, 3068, 4, 1402, 2, 1402};
  const geonav::ScanReference other = {4, 3000, 2, 3100, 4, 1400, 2, 1390};
  std::vector<GridCase> c;
  c.push_back({"instrument 1, fractional steps",
               {"--builtin-record", "--lines", "1,15779,523.5", "--pixels", "0.5,30680,997.25"},
               Model::build(sample, 20557850.0, 20557830.0, 1, driver),
               1,
               1,
               false,
               true,
               "built-in record",
               20557850.0,
               20557830.0,
               1,
               driver,
               {1, 15779, 523.5},
               {0.5, 30680, 997.25}});
  c.push_back({"instrument 2 flipped, user's record, reference model, uncompressed",
               {"--record",
                FIXTURES + "record.bin",
                "--epoch",
                "1000.25",
                "--time",
                "1500",
                "--imc",
                "0",
                "--instrument",
                "2",
                "--flip",
                "-1",
                "--scan-reference",
                "4,3000,2,3100,4,1400,2,1390",
                "--no-compression",
                "--threads",
                "3",
                "--lines",
                "1578,1,-37",
                "--pixels",
                "1,1754,41.5"},
               Model::build(fixture, 1500.0, 1000.25, 0, other),
               2,
               -1,
               false,
               false,
               FIXTURES + "record.bin",
               1500.0,
               1000.25,
               0,
               other,
               {1578, 1, -37},
               {1, 1754, 41.5}});
  c.push_back({"latitude/longitude to line/pixel, longitudes beyond 180",
               {"--builtin-record", "--to-pixel", "--lats", "80,-80,-7.5", "--lons", "100,300,11",
                "--minutes-after-epoch", "-300"},
               Model::build(sample, 20557530.0, 20557830.0, 1, driver),
               1,
               1,
               true,
               true,
               "built-in record",
               20557530.0,
               20557830.0,
               1,
               driver,
               {80, -80, -7.5},
               {100, 300, 11}});
  return c;
}

std::vector<double> axis(const std::array<double, 3> &a) {
  std::vector<double> v;
  for (double x = a[0]; a[2] > 0 ? x <= a[1] : x >= a[1]; x = a[0] + v.size() * a[2])
    v.push_back(x);
  return v;
}

TEST(CliGrid, FileHoldsTheBulkResultsBitForBitWithItsAttributes) {
  for (const GridCase &c : grid_cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_name("readback") + ".nc";
    std::vector<std::string> args = {"grid", "-o", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no progress line when standard error is a file";

    const std::vector<double> rows = axis(c.rows), columns = axis(c.columns);
    const std::size_t nr = rows.size(), nc = columns.size(), n = nr * nc;
    {
      NcFile f(path);
      const char *row_name = c.to_pixel ? "latitude" : "line";
      const char *column_name = c.to_pixel ? "longitude" : "pixel";
      ASSERT_EQ(f.dim(row_name), nr);
      ASSERT_EQ(f.dim(column_name), nc);

      // Coordinates, and what the bulk call makes of them.
      std::vector<float> first(n), second(n);
      std::vector<std::int32_t> istat(n);
      const geonav::BulkOptions one_thread{1};
      if (c.to_pixel) {
        EXPECT_EQ(f.values<double>(row_name, nr), rows);
        EXPECT_EQ(f.values<double>(column_name, nc), columns);
        std::vector<float> lat(n), lon(n);
        for (std::size_t i = 0; i < nr; ++i)
          for (std::size_t j = 0; j < nc; ++j) {
            lat[i * nc + j] = to_radians(rows[i]);
            lon[i * nc + j] = to_radians(columns[j] >= 180 ? columns[j] - 360 : columns[j]);
          }
        ASSERT_EQ(geonav::bulk_ll_to_lp(c.model, c.instr, c.flip, n, lat.data(), lon.data(),
                                        first.data(), second.data(), istat.data(), one_thread),
                  geonav::BulkResult::OK);
      } else {
        std::vector<float> line(nr), pixel(nc);
        for (std::size_t i = 0; i < nr; ++i)
          line[i] = static_cast<float>(rows[i]);
        for (std::size_t j = 0; j < nc; ++j)
          pixel[j] = static_cast<float>(columns[j]);
        EXPECT_EQ(f.values<float>(row_name, nr), line);
        EXPECT_EQ(f.values<float>(column_name, nc), pixel);
        ASSERT_EQ(geonav::bulk_grid_lp_to_ll(c.model, c.instr, c.flip, nr, line.data(), nc,
                                             pixel.data(), first.data(), second.data(),
                                             istat.data(), one_thread),
                  geonav::BulkResult::OK);
        for (std::size_t k = 0; k < n; ++k) {
          first[k] = to_degrees_single(first[k]);
          second[k] = to_degrees_single(second[k]);
        }
      }
      const char *first_name = c.to_pixel ? "line" : "latitude";
      const char *second_name = c.to_pixel ? "pixel" : "longitude";
      const auto got_first = f.values<float>(first_name, n);
      const auto got_second = f.values<float>(second_name, n);
      const auto got_status = f.values<signed char>("status", n);
      std::size_t seen = 0, mismatches = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const bool ok = istat[k] == 0;
        seen += ok;
        const float want_first = ok ? first[k] : NAN, want_second = ok ? second[k] : NAN;
        if (got_status[k] != (ok ? 0 : 1) || !same_bits(got_first[k], want_first) ||
            !same_bits(got_second[k], want_second))
          if (mismatches++ < 5)
            ADD_FAILURE() << "point " << k / nc << "," << k % nc << ": " << got_first[k] << " "
                          << got_second[k] << " " << int(got_status[k]) << ", expected "
                          << want_first << " " << want_second << " " << istat[k];
      }
      EXPECT_GT(seen, n / 10);
      EXPECT_LT(seen, n);

      // Attributes: CF names and units, fill values, and what the grid was made from.
      for (const char *name : {first_name, second_name}) {
        const int v = f.var(name);
        EXPECT_TRUE(std::isnan(f.numbers<float>(v, "_FillValue").at(0))) << name;
        int shuffle = 0, deflate = 0, level = 0;
        nc_inq_var_deflate(f.id, v, &shuffle, &deflate, &level);
        EXPECT_EQ(deflate == 1 && shuffle == 1, c.compressed) << name;
        int storage = 0;
        std::size_t chunk[2] = {0, 0};
        nc_inq_var_chunking(f.id, v, &storage, chunk);
        EXPECT_EQ(storage, NC_CHUNKED);
        EXPECT_EQ(chunk[1], nc) << "chunks hold whole rows";
      }
      const int lat_var = f.var("latitude"), lon_var = f.var("longitude");
      EXPECT_EQ(f.text(lat_var, "standard_name"), "latitude");
      EXPECT_EQ(f.text(lat_var, "units"), "degrees_north");
      EXPECT_EQ(f.text(lon_var, "standard_name"), "longitude");
      EXPECT_EQ(f.text(lon_var, "units"), "degrees_east");
      EXPECT_EQ(f.text(f.var("status"), "flag_meanings"),
                c.to_pixel ? "seen not_seen" : "located missed");
      EXPECT_EQ(f.text(NC_GLOBAL, "Conventions"), "CF-1.8");
      EXPECT_EQ(f.text(NC_GLOBAL, "record"), c.record_attribute);
      EXPECT_EQ(f.numbers<double>(NC_GLOBAL, "time"), std::vector<double>{c.time});
      EXPECT_EQ(f.numbers<double>(NC_GLOBAL, "epoch"), std::vector<double>{c.epoch});
      EXPECT_EQ(f.numbers<int>(NC_GLOBAL, "imc"), std::vector<int>{c.imc});
      EXPECT_EQ(f.numbers<int>(NC_GLOBAL, "instrument"), std::vector<int>{c.instr});
      EXPECT_EQ(f.numbers<int>(NC_GLOBAL, "flip"), std::vector<int>{c.flip});
      EXPECT_EQ(f.numbers<int>(NC_GLOBAL, "scan_reference"),
                std::vector<int>(c.ref.begin(), c.ref.end()));
      EXPECT_EQ(f.text(NC_GLOBAL, "history").rfind("geonav grid -o " + path, 0), 0u);
    }
    std::remove(path.c_str());
  }
}

// Runs a grid over instrument 1's whole scan range at a step; returns the
// run, with the file's size (its time belongs to the benchmarks).
struct GridRun {
  ToolRun run;
  long long bytes = 0;
};

GridRun full_range(int step, const std::vector<std::string> &more = {}) {
  const std::string path = temp_name("memory") + ".nc";
  std::vector<std::string> args = {"grid", "--builtin-record", "-o", path};
  if (step > 1) {
    const std::string s = std::to_string(step);
    args.insert(args.end(), {"--lines", "1,15779," + s, "--pixels", "1,30680," + s});
  }
  args.insert(args.end(), more.begin(), more.end());
  GridRun g;
  g.run = run(args);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0)
    g.bytes = st.st_size;
  std::remove(path.c_str());
  return g;
}

// Under AddressSanitizer the memory that the NetCDF library frees is held in
// quarantine (256 MB by default) and shows as resident; the memory checks
// turn the quarantine off for the tool they run.
class NoQuarantine {
public:
  NoQuarantine() {
#if defined(__SANITIZE_ADDRESS__)
    const char *old = std::getenv("ASAN_OPTIONS");
    saved_ = old ? old : "";
    had_ = old != nullptr;
    setenv("ASAN_OPTIONS",
           (saved_ + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0").c_str(), 1);
#endif
  }
  ~NoQuarantine() {
#if defined(__SANITIZE_ADDRESS__)
    if (had_)
      setenv("ASAN_OPTIONS", saved_.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
#endif
  }

private:
  std::string saved_;
  bool had_ = false;
};

// Peak memory does not follow the grid's size: 7 times the points cost no
// more than a few MB.
TEST(CliGrid, MemoryDoesNotGrowWithTheGrid) {
  NoQuarantine no_quarantine;
  const GridRun small = full_range(16, {"--threads", "4"});
  const GridRun large = full_range(6, {"--threads", "4"});
  ASSERT_EQ(small.run.status, 0) << small.run.err;
  ASSERT_EQ(large.run.status, 0) << large.run.err;
  EXPECT_LT(large.run.max_rss_kb - small.run.max_rss_kb, 8 * 1024);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(large.run.max_rss_kb, 96 * 1024);
#endif
  std::printf("peak RSS: %ld kB at step 16 (1.9 million points), %ld kB at step 6 (13 million)\n",
              small.run.max_rss_kb, large.run.max_rss_kb);
}

// The whole disk at step 1, 484 million points: set GEONAV_FULL_DISK=1.
TEST(CliGrid, FullDiskAtStepOne) {
  if (!std::getenv("GEONAV_FULL_DISK"))
    GTEST_SKIP() << "set GEONAV_FULL_DISK=1 to grid instrument 1's whole scan range at step 1";
  NoQuarantine no_quarantine;
  const GridRun small = full_range(16, {"--threads", "8"});
  const GridRun full = full_range(1, {"--threads", "8"});
  ASSERT_EQ(full.run.status, 0) << full.run.err;
  EXPECT_LT(full.run.max_rss_kb - small.run.max_rss_kb, 8 * 1024);
  std::printf("full disk: peak RSS %ld kB (step 16: %ld kB), %lld bytes\n", full.run.max_rss_kb,
              small.run.max_rss_kb, full.bytes);
}

// The files in the build tree whose names begin with `prefix`.
std::vector<std::string> files_starting(const std::string &dir, const std::string &prefix) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// A run that fails replaces no file and leaves no temporary file; a run that
// succeeds replaces the file whole.
// A pipe or device named as the output would be replaced by the renamed
// file (as root, even a node in /dev): it is refused and stays what it was. A
// symbolic link keeps pointing to the file, which is replaced.
TEST(CliGrid, OutputsThatAreNoRegularFilesAreRefusedAndLinksFollowed) {
  const std::string fifo = std::string(GEONAV_BINARY_DIR) + "/cli-grid-test.fifo";
  ::unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::vector<std::string>> commands = {
      {"grid", "--builtin-record", "--lines", "1,10", "--pixels", "1,10", "-o", fifo},
      {"quicklook", "--builtin-record", "--width", "64", "-o", fifo},
  };
  for (const auto &args : commands) {
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err, "geonav: " + fifo +
                         ": is not a regular file (a device, pipe or socket); give the name of a "
                         "file to write\n")
        << args[0];
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << args[0];
  }
  ::unlink(fifo.c_str());

  TempFile target("what was there before\n");
  const std::string link = std::string(GEONAV_BINARY_DIR) + "/cli-grid-test.link";
  ::unlink(link.c_str());
  ASSERT_EQ(symlink(target.path().c_str(), link.c_str()), 0);
  ToolRun r = run({"quicklook", "--builtin-record", "--width", "64", "-o", link});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(slurp(target.path()).substr(1, 3), "PNG");
  ::unlink(link.c_str());
}

TEST(CliGrid, FailedRunsLeaveFilesAsTheyWere) {
  TempFile existing("what was there before\n");
  TempFile record(slurp(FIXTURES + "record.txt"));
  const std::string base = existing.path().substr(existing.path().rfind('/') + 1);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<std::string> times = {"--epoch", "0", "--time", "0"};
  const Case cases[] = {
      {{"grid", "--record", record.path(), "-o", record.path()},
       "geonav: " + record.path() + ": is the record file; choose another name for the output\n"},
      {{"quicklook", "--record", record.path(), "-o", record.path()},
       "geonav: " + record.path() + ": is the record file; choose another name for the output\n"},
      {{"grid", "--builtin-record", "-o", "/nonexistent/dir/g.nc"},
       "geonav: /nonexistent/dir/g.nc: cannot create: No such file or directory\n"},
      {{"grid", "--builtin-record", "-o", GEONAV_BINARY_DIR},
       std::string("geonav: ") + GEONAV_BINARY_DIR +
           ": is a directory; give the name of the file to write\n"},
      {{"grid", "--builtin-record", "--time", "1e308", "-o", existing.path()}, ""},
      {{"quicklook", "--record", "/nonexistent/record", "-o", existing.path()}, ""},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    if (c.args[1] == "--record")
      args.insert(args.end(), times.begin(), times.end());
    ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    if (!c.message.empty()) {
      EXPECT_EQ(r.err, c.message);
    }
    EXPECT_EQ(slurp(existing.path()), "what was there before\n");
    EXPECT_EQ(slurp(record.path()), slurp(FIXTURES + "record.txt"));
    EXPECT_EQ(files_starting(GEONAV_BINARY_DIR, "." + base).size(), 0u);
  }
  // Success: the file is replaced whole, with the permissions of a new file.
  ToolRun r = run({"quicklook", "--builtin-record", "--width", "64", "-o", existing.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(existing.path()).substr(1, 3), "PNG");
  struct stat st {};
  stat(existing.path().c_str(), &st);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  EXPECT_EQ(files_starting(GEONAV_BINARY_DIR, "." + base).size(), 0u);
}

// Runs the tool with `args` under a limit of `bytes` on the size of the
// files it writes, with SIGXFSZ ignored, as a full disk makes every write
// beyond the limit fail; standard error is returned.
ToolRun run_with_file_size_limit(const std::vector<std::string> &args, rlim_t bytes) {
  return run_files(args, "/dev/null", "", Stdout::File, bytes);
}

// A disk that fills while the grid is written: as the file defined in memory
// (25 kB for instrument 2's grid) is written, just after it at the first
// chunks, while the chunks are written (the grid is 3.6 MB compressed, 26 MB
// not), and at the last chunk (one byte short of the whole file). The run
// ends with status 2 and the system's reason, without a crash (HDF5 is left
// with no file it cannot close, so its clean-up at exit has nothing to tear
// down), and the old file stays with no temporary file beside it.
TEST(CliGrid, FullDiskEndsWithAMessageAndKeepsTheOldFile) {
  TempFile existing("what was there before\n");
  const std::string base = existing.path().substr(existing.path().rfind('/') + 1);
  const std::vector<std::string> grid = {
      "grid", "--builtin-record", "--instrument", "2", "--threads", "1", "-o"};
  // The whole file's size, written by one thread (whose chunks always come
  // in the same order) to a name as long as the old file's (the command line
  // is in the file).
  rlim_t whole[2] = {};
  for (bool compressed : {false, true}) {
    TempFile measured;
    std::vector<std::string> args = grid;
    args.push_back(measured.path());
    if (!compressed)
      args.push_back("--no-compression");
    ASSERT_EQ(run(args).status, 0);
    whole[compressed] = static_cast<rlim_t>(slurp(measured.path()).size());
  }
  struct Case {
    bool compressed;
    rlim_t limit;
    const char *threads;
  };
  const Case cases[] = {
      {true, 8 << 10, "4"},           {true, 20 << 10, "4"},        {true, 32 << 10, "4"},
      {true, 1 << 20, "4"},           {true, whole[true] - 1, "1"}, {false, 8 << 10, "4"},
      {false, 20 << 10, "4"},         {false, 32 << 10, "4"},       {false, 4 << 20, "4"},
      {false, whole[false] - 1, "1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE((c.compressed ? "compressed, limit " : "uncompressed, limit ") +
                 std::to_string(c.limit) + ", threads " + c.threads);
    std::vector<std::string> args = grid;
    args[5] = c.threads;
    args.push_back(existing.path());
    if (!c.compressed)
      args.push_back("--no-compression");
    ToolRun r = run_with_file_size_limit(args, c.limit);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "geonav: " + existing.path() + ": cannot write: File too large\n");
    EXPECT_EQ(slurp(existing.path()), "what was there before\n");
    EXPECT_EQ(files_starting(GEONAV_BINARY_DIR, "." + base).size(), 0u);
  }
}

TEST(CliGrid, ProgressOnlyWhenAskedOrOnATerminal) {
  const std::string path = temp_name("progress") + ".nc";
  const std::vector<std::string> grid = {"grid",     "--builtin-record", "--lines", "1,15779,64",
                                         "--pixels", "1,30680,64",       "-o",      path};
  auto with = [&](const char *option) {
    std::vector<std::string> a = grid;
    if (option)
      a.push_back(option);
    return run(a);
  };
  ToolRun on = with("--progress"), off = with("--no-progress"), standard = with(nullptr);
  EXPECT_EQ(off.err, "");
  EXPECT_EQ(standard.err, "");
  // Standard error is a file here: one line per whole percent, the last at
  // 100, of 247 lines by 480 pixels.
  EXPECT_EQ(on.err.rfind("geonav grid:   0% of 118560 points\n", 0), 0u) << on.err;
  EXPECT_NE(on.err.find("\ngeonav grid: 100% of 118560 points\n"), std::string::npos) << on.err;
  std::remove(path.c_str());
}

// ---- The quick-look picture --------------------------------------------------

struct Picture {
  std::size_t width = 0, height = 0;
  std::vector<unsigned char> rgb;
  std::array<unsigned char, 3> at(long x, long y) const {
    const unsigned char *p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    return {p[0], p[1], p[2]};
  }
};

Picture read_png(const std::string &path) {
  Picture pic;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path << ": " << image.message;
    return pic;
  }
  image.format = PNG_FORMAT_RGB;
  pic.width = image.width;
  pic.height = image.height;
  pic.rgb.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr));
  return pic;
}

using Colour = std::array<unsigned char, 3>;
constexpr Colour SPACE = {0, 0, 0}, EARTH = {70, 110, 150}, LIMB = {255, 255, 255},
                 GRATICULE = {200, 200, 200}, RED = {255, 0, 0};

// The disk's extent along the picture's row and column through the
// subsatellite point, its cross there, and the graticule along the equator
// and a meridian, each where the model puts them.
TEST(CliQuicklook, PictureShowsWhatTheModelSees) {
  struct Case {
    std::int32_t instr;
    int width;
    double graticule;
    double lines, pixels; // whole scan range
    double meridian;      // a graticule meridian near the subsatellite point
  };
  const Case cases[] = {
      {1, 600, 10.0, 15779, 30680, -100.0},
      {2, 400, 15.0, 1578, 1754, -105.0},
  };
  const Model m = Model::build(geonav::sample_record(), 20557850.0, 20557830.0, 1,
                               {4, 3068, 2, 3068, 4, 1402, 2, 1402});
  for (const Case &c : cases) {
    SCOPED_TRACE("instrument " + std::to_string(c.instr));
    const std::string path = temp_name("quicklook") + ".png";
    ToolRun r =
        run({"quicklook", "--builtin-record", "--instrument", std::to_string(c.instr), "--width",
             std::to_string(c.width), "--graticule", std::to_string(c.graticule), "-o", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture pic = read_png(path);
    std::remove(path.c_str());

    // Shape: a picture pixel spans the same scan angle across and down;
    // instrument 1's line is 1.75 of its pixels.
    const double shape = c.lines * m.inst().NSLINE(c.instr) / (c.pixels * m.inst().EWPIXL(c.instr));
    EXPECT_NEAR(m.inst().NSLINE(c.instr) / m.inst().EWPIXL(c.instr), c.instr == 1 ? 1.75 : 1.0,
                1e-6);
    ASSERT_EQ(pic.width, static_cast<std::size_t>(c.width));
    ASSERT_EQ(pic.height, static_cast<std::size_t>(std::lround(shape * c.width)));
    const double H = static_cast<double>(pic.height), W = c.width;
    auto x_of = [&](double pixel) { return (pixel - 0.5) * W / c.pixels - 0.5; };
    auto y_of = [&](double line) { return (line - 0.5) * H / c.lines - 0.5; };
    auto line_at = [&](long y) { return static_cast<float>(0.5 + (y + 0.5) * c.lines / H); };
    auto pixel_at = [&](long x) { return static_cast<float>(0.5 + (x + 0.5) * c.pixels / W); };

    // The subsatellite point's cross.
    float sub_line, sub_pixel;
    std::int32_t status;
    m.ll_to_lp(c.instr, 1, m.sublat(), m.sublon(), sub_line, sub_pixel, status);
    ASSERT_EQ(status, 0);
    const long sx = std::lround(x_of(sub_pixel)), sy = std::lround(y_of(sub_line));
    for (long d = -3; d <= 3; ++d) {
      EXPECT_EQ(pic.at(sx + d, sy), RED) << d;
      EXPECT_EQ(pic.at(sx, sy + d), RED) << d;
    }
    EXPECT_NE(pic.at(sx + 1, sy + 1), RED);

    // The limb along the row and the column through the cross: the first
    // and last pixel that is not space lie where the model's limb does,
    // found by halving along that line of the picture.
    auto on_earth = [&](float line, float pixel) {
      float lat, lon;
      std::int32_t s;
      m.lp_to_ll(c.instr, 1, line, pixel, lat, lon, s);
      return s == 0;
    };
    auto limb = [&](bool across, double from, double to) {
      for (int k = 0; k < 60; ++k) {
        const double mid = (from + to) / 2;
        const bool earth = across ? on_earth(line_at(sy), static_cast<float>(mid))
                                  : on_earth(static_cast<float>(mid), pixel_at(sx));
        (earth ? from : to) = mid;
      }
      return from;
    };
    long left = -1, right = -1, top = -1, bottom = -1;
    for (long x = 0; x < c.width; ++x)
      if (pic.at(x, sy) != SPACE) {
        if (left < 0)
          left = x;
        right = x;
      }
    for (long y = 0; y < static_cast<long>(pic.height); ++y)
      if (pic.at(sx, y) != SPACE) {
        if (top < 0)
          top = y;
        bottom = y;
      }
    // A picture pixel is earth when its centre is: the edge pixel is the
    // first whose centre lies inside the limb, less than a pixel from it
    // (0.6 allows for the rounding of the centres to single).
    EXPECT_NEAR(left, x_of(limb(true, sub_pixel, 1)) + 0.5, 0.6);
    EXPECT_NEAR(right, x_of(limb(true, sub_pixel, c.pixels)) - 0.5, 0.6);
    EXPECT_NEAR(top, y_of(limb(false, sub_line, 1)) + 0.5, 0.6);
    EXPECT_NEAR(bottom, y_of(limb(false, sub_line, c.lines)) - 0.5, 0.6);
    EXPECT_EQ(pic.at(left, sy), LIMB);
    EXPECT_EQ(pic.at(right, sy), LIMB);
    EXPECT_EQ(pic.at(sx, top), LIMB);
    EXPECT_EQ(pic.at(0, 0), SPACE);
    EXPECT_EQ(pic.at(c.width - 1, static_cast<long>(pic.height) - 1), SPACE);

    // The equator and a meridian: at each point of them that the model puts
    // at a picture pixel, that pixel or a neighbour across the line is drawn
    // as graticule; halfway between two lines the earth is plain.
    int points = 0, drawn = 0;
    auto check_line = [&](double lat, double lon, bool horizontal) {
      float line, pixel;
      std::int32_t s;
      m.ll_to_lp(c.instr, 1, to_radians(lat), to_radians(lon), line, pixel, s);
      EXPECT_EQ(s, 0) << lat << " " << lon;
      const long x = std::lround(x_of(pixel)), y = std::lround(y_of(line));
      if (std::labs(x - sx) <= 7 && std::labs(y - sy) <= 7)
        return; // the cross covers the lines there
      ++points;
      bool found = false;
      for (long d = -1; d <= 1; ++d)
        found |= pic.at(horizontal ? x : x + d, horizontal ? y + d : y) == GRATICULE;
      drawn += found;
      EXPECT_TRUE(found) << (horizontal ? "equator at " : "meridian at ") << lat << " " << lon;
    };
    for (double t = -50; t <= 50; t += 2.5) {
      check_line(0.0, c.meridian + t, true);
      check_line(t, c.meridian, false);
    }
    EXPECT_GT(points, 70);
    for (double lat : {-c.graticule * 1.5, c.graticule * 2.5}) {
      float line, pixel;
      std::int32_t s;
      m.ll_to_lp(c.instr, 1, to_radians(lat), to_radians(c.meridian + c.graticule / 2), line, pixel,
                 s);
      EXPECT_EQ(pic.at(std::lround(x_of(pixel)), std::lround(y_of(line))), EARTH) << lat;
    }
  }
}

} // namespace
