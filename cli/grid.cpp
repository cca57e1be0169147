// geonav grid: a line x pixel grid navigated to latitude/longitude (or a
// latitude x longitude grid to line/pixel) and written to a NetCDF-4 file
// with CF attributes, as grid_schema.h describes it.
//
// The NetCDF library defines the file (dimensions, variables, chunking,
// filters, attributes) and writes the coordinates, in memory; the image is
// written to the file, which is then opened with HDF5, the library under
// NetCDF-4, and the data variables' chunks are written whole by HDF5's
// direct chunk write, already filtered.
// The file stays an ordinary NetCDF-4 file: the chunks are those the filters
// declared in it (shuffle, then deflate in the zlib format) would make. HDF5
// reaches the file through a driver of the writer's own (POSIX reads and
// writes, as HDF5's default driver), so that a full disk fails the grid but
// never leaves HDF5 with a file it cannot close.
//
// Each worker thread claims one chunk of rows at a time, navigates it in
// bands of a few lines (one bulk call each, in the worker's own thread),
// puts the product's values into the chunk's byte layout (shuffled when
// compressed), compresses the three variables' chunks (libdeflate) and
// writes them, under the one lock that guards HDF5, while the other workers
// go on navigating and compressing. Chunks are written in the order they are
// finished; their place in the file does not matter to a reader.
//
// Memory is bounded by the workers, not by the grid: each holds one chunk of
// the three variables (9 bytes a point of up to GRID_CHUNK_POINTS points, 1.1 MB),
// its compressed form (at most about as large) and a band of at least one
// row of navigated points (13 bytes a point, 21 for the geographic grid):
// about 2.2 MB a worker for instrument 1's rows of 30,680 pixels, beside
// some 20 MB of the libraries. Wider rows make wider chunks.
#include "grid.h"

#include "bulk.h"
#include "columns.h"
#include "commands.h"
#include "edge.h"
#include "output_file.h"

#include <hdf5.h>
#include <libdeflate.h>
#include <netcdf.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace geonav::cli {

namespace {

// Points of the band a worker navigates in one bulk call (at least a row).
constexpr std::size_t BAND_POINTS = std::size_t{1} << 15;
constexpr int DEFLATE_LEVEL = GRID_DEFLATE_LEVEL;

// A NetCDF call that failed, with the library's reason.
struct NcFailure {
  int status;
};

void nc(int status) {
  if (status != NC_NOERR)
    throw NcFailure{status};
}

// A failure of the writer, its cause in words.
struct WriteFailure {
  std::string cause;
};

nc_type nc_type_of(GridType t) {
  switch (t) {
  case GridType::Float32:
    return NC_FLOAT;
  case GridType::Float64:
    return NC_DOUBLE;
  case GridType::Int8:
    return NC_BYTE;
  case GridType::Int32:
    return NC_INT;
  }
  return NC_NAT;
}

std::size_t size_of(GridType t) {
  switch (t) {
  case GridType::Float32:
  case GridType::Int32:
    return 4;
  case GridType::Float64:
    return 8;
  case GridType::Int8:
    return 1;
  }
  return 0;
}

void put_attribute(int ncid, int var, const GridAttribute &a) {
  if (a.is_text) {
    nc(nc_put_att_text(ncid, var, a.name.c_str(), a.text.size(), a.text.c_str()));
    return;
  }
  const std::size_t n = a.numbers.size();
  switch (a.type) {
  case GridType::Float32: {
    std::vector<float> v(a.numbers.begin(), a.numbers.end());
    nc(nc_put_att_float(ncid, var, a.name.c_str(), NC_FLOAT, n, v.data()));
    break;
  }
  case GridType::Float64:
    nc(nc_put_att_double(ncid, var, a.name.c_str(), NC_DOUBLE, n, a.numbers.data()));
    break;
  case GridType::Int8: {
    std::vector<signed char> v(a.numbers.begin(), a.numbers.end());
    nc(nc_put_att_schar(ncid, var, a.name.c_str(), NC_BYTE, n, v.data()));
    break;
  }
  case GridType::Int32: {
    std::vector<int> v(a.numbers.begin(), a.numbers.end());
    nc(nc_put_att_int(ncid, var, a.name.c_str(), NC_INT, n, v.data()));
    break;
  }
  }
}

// Rows and columns of one chunk.
using Tiling = GridChunk;

Tiling tiling(std::size_t nrows, std::size_t ncols) { return grid_chunk(nrows, ncols); }

// A progress line on standard error, updated when the whole percentage
// changes.
class Progress {
public:
  Progress(bool on, std::size_t total) : on_(on), total_(total), tty_(::isatty(2) == 1) {}
  void update(std::size_t done) {
    if (!on_)
      return;
    const int percent = static_cast<int>(100.0 * static_cast<double>(done) /
                                         static_cast<double>(std::max<std::size_t>(total_, 1)));
    if (percent == shown_)
      return;
    shown_ = percent;
    std::fprintf(stderr, "%sgeonav grid: %3d%% of %zu points%s", tty_ ? "\r" : "", percent, total_,
                 tty_ ? "" : "\n");
    if (tty_ && done == total_)
      std::fputc('\n', stderr);
  }

private:
  bool on_;
  std::size_t total_;
  bool tty_;
  int shown_ = -1;
};

// ---- HDF5's failure reports -------------------------------------------------

// The system's message in HDF5's latest failure report ("File too large"),
// and the library's innermost description.
std::pair<std::string, std::string> hdf5_report() {
  auto walk = [](unsigned, const H5E_error2_t *e, void *data) -> herr_t {
    auto *found = static_cast<std::pair<std::string, std::string> *>(data);
    if (!e->desc)
      return 0;
    const std::string d = e->desc;
    if (found->second.empty())
      found->second = d;
    const std::string key = "error message = '";
    const std::size_t p = d.find(key);
    if (found->first.empty() && p != std::string::npos) {
      const std::size_t q = d.find('\'', p + key.size());
      found->first = d.substr(p + key.size(), q == std::string::npos ? q : q - p - key.size());
    }
    return 0;
  };
  std::pair<std::string, std::string> found;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, walk, &found);
  H5Eclear2(H5E_DEFAULT);
  return found;
}

// The cause of HDF5's latest failure: the system's message where there is
// one, else the library's description.
std::string hdf5_cause() {
  const auto [system, library] = hdf5_report();
  return !system.empty() ? system : !library.empty() ? library : "HDF5 error";
}

std::string hdf5_system_cause() { return hdf5_report().first; }

// ---- Defining the file with NetCDF -------------------------------------------

// The checksum of HDF5's metadata (Bob Jenkins' lookup3 hash, as the HDF5
// file format defines it).
std::uint32_t hdf5_checksum(const unsigned char *k, std::size_t length) {
  auto rot = [](std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
  std::uint32_t a, b, c;
  a = b = c = 0xdeadbeefU + static_cast<std::uint32_t>(length);
  auto word = [](const unsigned char *p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
  };
  for (; length > 12; length -= 12, k += 12) {
    a += word(k);
    b += word(k + 4);
    c += word(k + 8);
    a -= c, a ^= rot(c, 4), c += b;
    b -= a, b ^= rot(a, 6), a += c;
    c -= b, c ^= rot(b, 8), b += a;
    a -= c, a ^= rot(c, 16), c += b;
    b -= a, b ^= rot(a, 19), a += c;
    c -= b, c ^= rot(b, 4), b += a;
  }
  if (length == 0)
    return c;
  unsigned char tail[12] = {};
  std::memcpy(tail, k, length);
  a += word(tail);
  b += word(tail + 4);
  c += word(tail + 8);
  c ^= b, c -= rot(b, 14);
  a ^= c, a -= rot(c, 11);
  b ^= a, b -= rot(a, 25);
  c ^= b, c -= rot(b, 16);
  a ^= c, a -= rot(c, 4);
  b ^= a, b -= rot(a, 14);
  c ^= b, c -= rot(b, 24);
  return c;
}

// HDF5 1.10's file image clears the superblock's "open for writing" flag but
// keeps the checksum of the flagged superblock, which a reader then refuses:
// the checksum of a superblock of version 2 or later is made anew for its
// bytes (signature, 4 bytes of versions and flags, 4 addresses, checksum).
void seal_superblock(std::vector<unsigned char> &image) {
  static const unsigned char signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
  if (image.size() < 12 || std::memcmp(image.data(), signature, 8) != 0 || image[8] < 2)
    return;
  const std::size_t end = 12 + 4 * std::size_t{image[9]};
  if (image.size() < end + 4)
    return;
  const std::uint32_t sum = hdf5_checksum(image.data(), end);
  for (int i = 0; i < 4; ++i)
    image[end + i] = static_cast<unsigned char>(sum >> (8 * i));
}

// The HDF5 file that NetCDF holds open under NAME, or -1.
hid_t hdf5_file_named(const std::string &name) {
  const ssize_t n = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE);
  if (n <= 0)
    return -1;
  std::vector<hid_t> ids(static_cast<std::size_t>(n));
  const ssize_t got = H5Fget_obj_ids(H5F_OBJ_ALL, H5F_OBJ_FILE, ids.size(), ids.data());
  std::vector<char> buffer(name.size() + 2);
  for (ssize_t i = 0; i < got; ++i) {
    const ssize_t length = H5Fget_name(ids[i], buffer.data(), buffer.size());
    if (length == static_cast<ssize_t>(name.size()) && name == buffer.data())
      return ids[i];
  }
  return -1;
}

// Defines every variable of the schema and writes the coordinates; the data
// variables are left for the chunks. NetCDF defines the file in memory (its
// "diskless" mode, with the same layout as on a disk) and the image is
// returned: a write that fails while NetCDF still holds the file would leave
// HDF5 with a file it cannot close, which the library then tears down again
// at the process's exit, and crashes. In memory nothing fails; the image
// goes to the file through the atomic writer, whose failure is an ordinary
// one.
std::vector<unsigned char> define_file(const std::string &name, const GridJob &job,
                                       const GridSchema &s, const Tiling &t) {
  int ncid = -1;
  nc(nc_create(name.c_str(), NC_NETCDF4 | NC_CLOBBER | NC_DISKLESS, &ncid));
  std::vector<unsigned char> image;
  try {
    int dims[2];
    nc(nc_def_dim(ncid, s.rows.c_str(), job.rows.size(), &dims[0]));
    nc(nc_def_dim(ncid, s.columns.c_str(), job.columns.size(), &dims[1]));
    std::vector<int> ids;
    for (const GridVariable &v : s.variables) {
      std::vector<int> vd;
      for (const std::string &d : v.dimensions)
        vd.push_back(d == s.rows ? dims[0] : dims[1]);
      int id;
      nc(nc_def_var(ncid, v.name.c_str(), nc_type_of(v.type), static_cast<int>(vd.size()),
                    vd.data(), &id));
      if (vd.size() == 2) {
        const std::size_t chunk[2] = {t.rows, t.columns};
        nc(nc_def_var_chunking(ncid, id, NC_CHUNKED, chunk));
        if (job.compression)
          nc(nc_def_var_deflate(ncid, id, 1, 1, DEFLATE_LEVEL));
      }
      for (const GridAttribute &a : v.attributes)
        put_attribute(ncid, id, a);
      ids.push_back(id);
    }
    for (const GridAttribute &a : s.global)
      put_attribute(ncid, NC_GLOBAL, a);
    nc(nc_enddef(ncid));
    for (std::size_t i = 0; i < s.variables.size(); ++i) {
      const GridVariable &v = s.variables[i];
      if (v.role == GridRole::ScanTime) {
        // NaN for a line no swath holds
        std::vector<double> times(job.rows.size());
        for (std::size_t r = 0; r < times.size(); ++r)
          times[r] = job.timeline->timeline().time_of(static_cast<float>(job.rows[r]));
        nc(nc_put_var_double(ncid, ids[i], times.data()));
        continue;
      }
      if (v.role != GridRole::Rows && v.role != GridRole::Columns)
        continue;
      const std::vector<double> &values = v.role == GridRole::Rows ? job.rows : job.columns;
      if (v.type == GridType::Float32) {
        const std::vector<float> f(values.begin(), values.end());
        nc(nc_put_var_float(ncid, ids[i], f.data()));
      } else {
        nc(nc_put_var_double(ncid, ids[i], values.data()));
      }
    }
    // Everything NetCDF keeps goes to HDF5, and HDF5's metadata to the
    // image, as closing the file would write them.
    nc(nc_sync(ncid));
    const hid_t file = hdf5_file_named(name);
    const ssize_t size = file < 0 ? -1 : H5Fget_file_image(file, nullptr, 0);
    if (size > 0) {
      image.resize(static_cast<std::size_t>(size));
      if (H5Fget_file_image(file, image.data(), image.size()) != size)
        image.clear();
    }
    if (image.empty())
      throw WriteFailure{"the file defined in memory cannot be read: " + hdf5_cause()};
  } catch (...) {
    nc_close(ncid);
    throw;
  }
  nc(nc_close(ncid));
  seal_superblock(image);
  return image;
}

// ---- Writing the chunks with HDF5 ---------------------------------------------

// ---- The file under HDF5 --------------------------------------------------------

// HDF5's file driver for the chunks: POSIX reads and writes, as HDF5's own
// sec2 driver makes them, except after a write has failed (a full disk, the
// file-size limit). HDF5 cannot close a file whose writes fail, as closing
// writes its metadata; a file it cannot close stays half torn down in the
// library, which then crashes when it tries again at exit. So the first
// failure is kept, with its errno, for the writer to report, and every write
// after it (and the final truncation) is skipped and reported done: the file
// is removed anyway, and HDF5 closes it cleanly.
struct DriverFile {
  H5FD_t pub; // HDF5's part, first
  int fd = -1;
  haddr_t eoa = 0, eof = 0;
  dev_t device = 0;
  ino_t inode = 0;
  int failure = 0; // errno of the first failed write, 0 while none
};

DriverFile *driver_file(H5FD_t *f) { return reinterpret_cast<DriverFile *>(f); }
const DriverFile *driver_file(const H5FD_t *f) { return reinterpret_cast<const DriverFile *>(f); }

H5FD_t *driver_open(const char *name, unsigned flags, hid_t, haddr_t) {
  int o = (flags & H5F_ACC_RDWR) ? O_RDWR : O_RDONLY;
  if (flags & H5F_ACC_TRUNC)
    o |= O_TRUNC;
  if (flags & H5F_ACC_CREAT)
    o |= O_CREAT;
  const int fd = ::open(name, o | O_CLOEXEC, 0666);
  if (fd < 0)
    return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  DriverFile *f = new (std::nothrow) DriverFile();
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  f->fd = fd;
  f->eof = static_cast<haddr_t>(st.st_size);
  f->device = st.st_dev;
  f->inode = st.st_ino;
  return &f->pub;
}

// The failure of the file closed last, for the writer that closed it (one
// grid is written at a time: write_grid_file).
int closed_failure = 0;

herr_t driver_close(H5FD_t *file) {
  DriverFile *f = driver_file(file);
  const int status = ::close(f->fd);
  if (status != 0 && f->failure == 0)
    f->failure = errno;
  closed_failure = f->failure;
  delete f;
  return 0;
}

int driver_cmp(const H5FD_t *a, const H5FD_t *b) {
  const DriverFile *f = driver_file(a), *g = driver_file(b);
  if (f->device != g->device)
    return f->device < g->device ? -1 : 1;
  if (f->inode != g->inode)
    return f->inode < g->inode ? -1 : 1;
  return 0;
}

herr_t driver_query(const H5FD_t *, unsigned long *flags) {
  *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE |
           H5FD_FEAT_AGGREGATE_SMALLDATA;
  return 0;
}

haddr_t driver_get_eoa(const H5FD_t *f, H5FD_mem_t) { return driver_file(f)->eoa; }
herr_t driver_set_eoa(H5FD_t *f, H5FD_mem_t, haddr_t addr) {
  driver_file(f)->eoa = addr;
  return 0;
}
haddr_t driver_get_eof(const H5FD_t *f, H5FD_mem_t) { return driver_file(f)->eof; }

// The handle is the driver's file itself, for driver_failure().
herr_t driver_get_handle(H5FD_t *f, hid_t, void **handle) {
  *handle = f;
  return 0;
}

herr_t driver_read(H5FD_t *file, H5FD_mem_t, hid_t, haddr_t addr, size_t size, void *buffer) {
  DriverFile *f = driver_file(file);
  auto *p = static_cast<unsigned char *>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(f->fd, p, size, static_cast<off_t>(addr));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0) { // beyond the end: zeros, as HDF5 expects
      std::memset(p, 0, size);
      break;
    }
    p += n;
    addr += static_cast<haddr_t>(n);
    size -= static_cast<size_t>(n);
  }
  return 0;
}

herr_t driver_write(H5FD_t *file, H5FD_mem_t, hid_t, haddr_t addr, size_t size,
                    const void *buffer) {
  DriverFile *f = driver_file(file);
  const haddr_t end = addr + size;
  auto *p = static_cast<const unsigned char *>(buffer);
  while (size > 0 && f->failure == 0) {
    const ssize_t n = ::pwrite(f->fd, p, size, static_cast<off_t>(addr));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      f->failure = errno;
      break;
    }
    p += n;
    addr += static_cast<haddr_t>(n);
    size -= static_cast<size_t>(n);
  }
  if (end > f->eof)
    f->eof = end;
  return 0;
}

herr_t driver_truncate(H5FD_t *file, hid_t, hbool_t) {
  DriverFile *f = driver_file(file);
  if (f->failure == 0 && f->eoa != f->eof) {
    if (::ftruncate(f->fd, static_cast<off_t>(f->eoa)) != 0)
      f->failure = errno;
  }
  f->eof = f->eoa;
  return 0;
}

// The driver, registered once.
hid_t grid_driver() {
  static const H5FD_class_t cls = [] {
    H5FD_class_t c{};
    c.name = "geonav_grid";
    c.maxaddr = static_cast<haddr_t>(std::numeric_limits<off_t>::max());
    c.fc_degree = H5F_CLOSE_WEAK;
    c.open = driver_open;
    c.close = driver_close;
    c.cmp = driver_cmp;
    c.query = driver_query;
    c.get_eoa = driver_get_eoa;
    c.set_eoa = driver_set_eoa;
    c.get_eof = driver_get_eof;
    c.get_handle = driver_get_handle;
    c.read = driver_read;
    c.write = driver_write;
    c.truncate = driver_truncate;
    const H5FD_mem_t map[H5FD_MEM_NTYPES] = H5FD_FLMAP_DICHOTOMY;
    for (int i = 0; i < H5FD_MEM_NTYPES; ++i)
      c.fl_map[i] = map[i];
    return c;
  }();
  static const hid_t id = H5FDregister(&cls);
  return id;
}

// The errno of the file's first failed write, 0 if none.
int driver_failure(hid_t file) {
  void *handle = nullptr;
  if (H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) < 0 || !handle)
    return 0;
  return static_cast<const DriverFile *>(handle)->failure;
}

// The three data variables in the order of a worker's chunks.
enum { FIRST, SECOND, STATUS, DATA_VARIABLES };

struct Shared {
  Shared(const GridJob &j, const Tiling &tiles)
      : job(j), t(tiles), row_chunks((j.rows.size() + t.rows - 1) / t.rows),
        column_chunks((j.columns.size() + t.columns - 1) / t.columns), shuffle(j.compression),
        progress(j.progress, j.rows.size() * j.columns.size()) {}
  const GridJob &job;
  const Tiling t;
  const std::size_t row_chunks, column_chunks;
  const bool shuffle;
  std::size_t element[DATA_VARIABLES] = {}; // bytes of a value
  hid_t dataset[DATA_VARIABLES] = {-1, -1, -1};
  hid_t file = -1;

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  // Thread-seconds of each stage, kept when GEONAV_GRID_PROFILE is set.
  const bool profile = std::getenv("GEONAV_GRID_PROFILE") != nullptr;
  double seconds[4] = {}; // navigation, compression, waiting for the lock, writing

  std::mutex lock; // HDF5, the progress line, the failure and the seconds
  std::string cause;
  Progress progress;
  std::size_t done = 0;

  void fail(const std::string &why) {
    if (cause.empty())
      cause = why;
    failed = true;
  }
};

// A worker's buffers: a band of navigated points, a chunk of each data
// variable in its file layout, and their compressed form.
class Worker {
public:
  explicit Worker(Shared &s) : s_(s) {
    const std::size_t C = s.t.columns;
    band_rows_ = std::max<std::size_t>(1, std::min(s.t.rows, BAND_POINTS / C));
    const std::size_t band = band_rows_ * C;
    first_.resize(band);
    second_.resize(band);
    istat_.resize(band);
    status_.resize(band);
    if (s.job.geographic) {
      lat_.resize(band);
      lon_.resize(band);
    }
    packed_bytes_ = 0;
    for (int v = 0; v < DATA_VARIABLES; ++v) {
      bytes_[v] = s.t.points() * s.element[v];
      chunk_[v].reset(new unsigned char[bytes_[v]]);
    }
    if (s.job.compression) {
      z_ = libdeflate_alloc_compressor(DEFLATE_LEVEL);
      if (!z_)
        throw std::bad_alloc();
      for (int v = 0; v < DATA_VARIABLES; ++v)
        packed_bytes_ += libdeflate_zlib_compress_bound(z_, bytes_[v]);
      packed_.reset(new unsigned char[packed_bytes_]);
    }
  }
  ~Worker() { libdeflate_free_compressor(z_); }
  Worker(const Worker &) = delete;
  Worker &operator=(const Worker &) = delete;

  void run() {
    const std::size_t chunks = s_.row_chunks * s_.column_chunks;
    for (std::size_t k; !s_.failed && (k = s_.next.fetch_add(1)) < chunks;)
      chunk(k / s_.column_chunks, k % s_.column_chunks);
  }

private:
  void chunk(std::size_t rb, std::size_t cb) {
    const GridJob &job = s_.job;
    const std::size_t r0 = rb * s_.t.rows, c0 = cb * s_.t.columns;
    const std::size_t R = std::min(s_.t.rows, job.rows.size() - r0);
    const std::size_t C = std::min(s_.t.columns, job.columns.size() - c0);
    // An edge chunk reaches beyond the grid; HDF5 stores it whole.
    if (R < s_.t.rows || C < s_.t.columns)
      for (int v = 0; v < DATA_VARIABLES; ++v)
        std::memset(chunk_[v].get(), 0, bytes_[v]);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point t0 = s_.profile ? Clock::now() : Clock::time_point();
    for (std::size_t b = 0; b < R; b += band_rows_) {
      const std::size_t L = std::min(band_rows_, R - b);
      if (!navigate(r0 + b, L, c0, C))
        return;
      for (std::size_t i = 0; i < L; ++i) {
        const std::size_t at = (b + i) * s_.t.columns, from = i * C;
        place(FIRST, first_.data() + from, C, at);
        place(SECOND, second_.data() + from, C, at);
        std::memcpy(chunk_[STATUS].get() + at, status_.data() + from, C);
      }
    }
    const Clock::time_point t1 = s_.profile ? Clock::now() : Clock::time_point();
    const unsigned char *data[DATA_VARIABLES];
    std::size_t size[DATA_VARIABLES];
    std::size_t used = 0;
    for (int v = 0; v < DATA_VARIABLES; ++v) {
      if (!job.compression) {
        data[v] = chunk_[v].get();
        size[v] = bytes_[v];
        continue;
      }
      size[v] = libdeflate_zlib_compress(z_, chunk_[v].get(), bytes_[v], packed_.get() + used,
                                         packed_bytes_ - used);
      data[v] = packed_.get() + used;
      used += size[v];
    }
    const Clock::time_point t2 = s_.profile ? Clock::now() : Clock::time_point();
    std::lock_guard<std::mutex> guard(s_.lock);
    const Clock::time_point t3 = s_.profile ? Clock::now() : Clock::time_point();
    if (s_.failed)
      return;
    // HDF5 keeps its error reports per thread: this one's are read, not
    // printed.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hsize_t offset[2] = {r0, c0};
    for (int v = 0; v < DATA_VARIABLES; ++v) {
      if (size[v] == 0) {
        s_.fail("the compressed chunk does not fit its bound");
        return;
      }
      if (H5Dwrite_chunk(s_.dataset[v], H5P_DEFAULT, 0, offset, size[v], data[v]) < 0) {
        s_.fail(hdf5_cause());
        return;
      }
      if (const int e = driver_failure(s_.file)) {
        s_.fail(std::strerror(e));
        return;
      }
    }
    if (s_.profile) {
      const std::chrono::duration<double> stages[4] = {t1 - t0, t2 - t1, t3 - t2,
                                                       Clock::now() - t3};
      for (int k = 0; k < 4; ++k)
        s_.seconds[k] += stages[k].count();
    }
    s_.done += R * C;
    s_.progress.update(s_.done);
  }

  // Navigates L rows from ROW and C columns from COLUMN into the band.
  bool navigate(std::size_t row, std::size_t L, std::size_t column, std::size_t C) {
    const GridJob &job = s_.job;
    BulkOptions bulk;
    bulk.threads = 1;
    bulk.exact = job.exact;
    const std::size_t n = L * C;
    BulkResult result;
    if (job.geographic) {
      for (std::size_t i = 0; i < L; ++i) {
        const float lat = radians(job.rows[row + i]);
        for (std::size_t j = 0; j < C; ++j) {
          lat_[i * C + j] = lat;
          lon_[i * C + j] = longitude_radians(job.columns[column + j]);
        }
      }
      result = job.timeline != nullptr
                   ? bulk_ll_to_lp(*job.timeline, job.instrument, job.flip, n, lat_.data(),
                                   lon_.data(), first_.data(), second_.data(), istat_.data(), bulk)
                   : bulk_ll_to_lp(*job.model, job.instrument, job.flip, n, lat_.data(),
                                   lon_.data(), first_.data(), second_.data(), istat_.data(), bulk);
      grid_product_lp(n, first_.data(), second_.data(), istat_.data(), status_.data(),
                      job.timeline != nullptr);
    } else {
      lines_.resize(L);
      for (std::size_t i = 0; i < L; ++i)
        lines_[i] = static_cast<float>(job.rows[row + i]);
      pixels_.resize(C);
      for (std::size_t j = 0; j < C; ++j)
        pixels_[j] = static_cast<float>(job.columns[column + j]);
      result = job.timeline != nullptr
                   ? bulk_grid_lp_to_ll(*job.timeline, job.instrument, job.flip, L, lines_.data(),
                                        C, pixels_.data(), first_.data(), second_.data(),
                                        istat_.data(), bulk)
                   : bulk_grid_lp_to_ll(*job.model, job.instrument, job.flip, L, lines_.data(), C,
                                        pixels_.data(), first_.data(), second_.data(),
                                        istat_.data(), bulk);
      grid_product_ll(n, first_.data(), second_.data(), istat_.data(), status_.data());
    }
    if (result != BulkResult::OK) {
      std::lock_guard<std::mutex> guard(s_.lock);
      s_.fail("internal error: bulk navigation refused its arguments (" +
              std::to_string(static_cast<int>(result)) + ")");
      return false;
    }
    return true;
  }

  // Puts N singles at element AT of variable V's chunk: as they are, or
  // shuffled (byte k of every value in the chunk's k-th quarter).
  void place(int v, const float *values, std::size_t n, std::size_t at) {
    unsigned char *out = chunk_[v].get();
    if (!s_.shuffle) {
      std::memcpy(out + at * sizeof(float), values, n * sizeof(float));
      return;
    }
    const std::size_t plane = s_.t.points();
    for (std::size_t j = 0; j < n; ++j) {
      unsigned char b[sizeof(float)];
      std::memcpy(b, values + j, sizeof b);
      for (std::size_t k = 0; k < sizeof b; ++k)
        out[k * plane + at + j] = b[k];
    }
  }

  Shared &s_;
  std::size_t band_rows_ = 1;
  std::vector<float> first_, second_, lat_, lon_, lines_, pixels_;
  std::vector<std::int32_t> istat_;
  std::vector<std::int8_t> status_;
  std::unique_ptr<unsigned char[]> chunk_[DATA_VARIABLES];
  std::size_t bytes_[DATA_VARIABLES] = {};
  std::unique_ptr<unsigned char[]> packed_;
  std::size_t packed_bytes_ = 0;
  libdeflate_compressor *z_ = nullptr;
};

// Writes the data variables' chunks into the file that define_file made.
void write_chunks(const std::string &name, const GridJob &job, const GridSchema &schema,
                  const Tiling &t) {
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t driver = grid_driver();
  const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
  if (driver < 0 || fapl < 0 || H5Pset_driver(fapl, driver, nullptr) < 0) {
    if (fapl >= 0)
      H5Pclose(fapl);
    throw WriteFailure{hdf5_cause()};
  }
  const hid_t file = H5Fopen(name.c_str(), H5F_ACC_RDWR, fapl);
  H5Pclose(fapl);
  if (file < 0)
    throw WriteFailure{hdf5_cause()};
  Shared s(job, t);
  s.file = file;
  for (const GridVariable &v : schema.variables) {
    const int slot = v.role == GridRole::First    ? FIRST
                     : v.role == GridRole::Second ? SECOND
                     : v.role == GridRole::Status ? STATUS
                                                  : -1;
    if (slot < 0)
      continue;
    s.element[slot] = size_of(v.type);
    s.dataset[slot] = H5Dopen2(file, v.name.c_str(), H5P_DEFAULT);
    if (s.dataset[slot] < 0)
      s.fail(hdf5_cause());
  }
  s.progress.update(0);
  if (!s.failed && s.row_chunks * s.column_chunks > 0) {
    try {
      const unsigned threads = bulk_thread_count(job.threads, s.row_chunks * s.column_chunks);
      std::vector<std::unique_ptr<Worker>> workers;
      for (unsigned i = 0; i < threads; ++i)
        workers.push_back(std::make_unique<Worker>(s));
      std::vector<std::thread> helpers;
      try {
        for (unsigned i = 1; i < threads; ++i)
          helpers.emplace_back([&workers, i] { workers[i]->run(); });
      } catch (const std::system_error &) {
        // Fewer helpers; the chunks still all get done.
      }
      workers[0]->run();
      for (std::thread &h : helpers)
        h.join();
    } catch (const std::bad_alloc &) {
      s.fail("out of memory");
    }
  }
  for (hid_t d : s.dataset)
    if (d >= 0 && H5Dclose(d) < 0)
      s.fail(hdf5_cause());
  closed_failure = 0;
  if (H5Fclose(file) < 0)
    s.fail(hdf5_cause());
  // A write that failed while the file was closed.
  if (closed_failure != 0)
    s.fail(std::strerror(closed_failure));
  if (s.failed)
    throw WriteFailure{s.cause};
  if (s.profile)
    std::fprintf(stderr,
                 "geonav grid: thread-seconds: navigation %.2f, compression %.2f, waiting for "
                 "the writer %.2f, writing %.2f\n",
                 s.seconds[0], s.seconds[1], s.seconds[2], s.seconds[3]);
}

} // namespace

void write_grid_file(const GridJob &job, const std::string &path, const std::string &keep) {
  // NetCDF may not be called from two threads at once, nor the writer's
  // driver: grids written at the same time (by Python threads) take turns.
  static std::mutex one_at_a_time;
  std::lock_guard<std::mutex> turn(one_at_a_time);
  GridOrigin origin = job.origin;
  origin.geographic = job.geographic;
  const GridSchema schema = grid_schema(origin);
  const Tiling t = tiling(job.rows.size(), job.columns.size());
  OutputFile file(path, keep);
  try {
    const std::vector<unsigned char> image = define_file(file.temporary_path(), job, schema, t);
    file.write(image.data(), image.size());
    // HDF5 opens the file by its name itself.
    if (::close(file.release()) != 0)
      throw WriteFailure{std::strerror(errno)};
    write_chunks(file.temporary_path(), job, schema, t);
  } catch (const NcFailure &e) {
    // NetCDF's HDF5 error has its cause in HDF5's report.
    const std::string cause = e.status == NC_EHDFERR ? hdf5_system_cause() : "";
    throw FileError(path + ": cannot write: " + (cause.empty() ? nc_strerror(e.status) : cause));
  } catch (const WriteFailure &e) {
    throw FileError(path + ": cannot write: " + e.cause);
  }
  file.commit();
}

int run_grid(const Options &o, const Model &m, const TimelineNavigator *tl) {
  const Axis rows = o.to_pixel ? o.lats : o.lines.value_or(scan_lines(o.instrument));
  const Axis columns = o.to_pixel ? o.lons : o.pixels.value_or(scan_pixels(o.instrument));
  GridJob job;
  job.model = &m;
  job.timeline = tl;
  job.instrument = o.instrument;
  job.flip = o.flip;
  job.geographic = o.to_pixel;
  for (std::size_t i = 0; i < rows.count; ++i)
    job.rows.push_back(rows.at(i));
  for (std::size_t j = 0; j < columns.count; ++j)
    job.columns.push_back(columns.at(j));
  job.compression = o.compression;
  job.threads = o.threads;
  job.exact = o.exact;
  job.progress = o.progress.value_or(::isatty(2) == 1);
  GridOrigin &g = job.origin;
  g.instrument = o.instrument;
  g.flip = o.flip;
  g.time = o.time;
  g.epoch = o.epoch;
  g.imc = o.imc;
  g.scan_reference = o.scan_reference;
  g.record = o.builtin_record ? "built-in record" : o.record_path;
  g.source = version_text().substr(0, version_text().size() - 1);
  g.history = "geonav";
  for (const std::string &a : o.command_line)
    g.history += " " + a;
  if (tl != nullptr) {
    g.timeline = tl->timeline().description();
    g.timeline_file = o.line_times_path;
  }
  try {
    write_grid_file(job, o.output_path, o.builtin_record ? "" : o.record_path);
  } catch (const FileError &e) {
    std::fprintf(stderr, "geonav: %s\n", e.what());
    return 2;
  }
  return 0;
}

} // namespace geonav::cli
