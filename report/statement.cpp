// The record statement and the report stream.
//
// A templated statement hands its items to the template walker; a free-format
// statement builds its one record here. Each record is written with its CR LF
// the moment it is complete, so nothing is ever left buffered and a failed
// write is charged to the statement that made the record.
#include "statement.h"

#include "field.h"
#include "walker.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

namespace geonav::report {
namespace {

int stream_fd = 1;

// Writes all of `bytes` to fd, resuming after partial writes and interrupts;
// false with errno set when the descriptor refuses them.
bool write_all(int fd, const char *bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes one record and its CR LF; when the stream refuses it, names the
// statement and the reason on standard error and ends the process with status 2.
void emit(const Locus &locus, std::string_view record) {
  std::string bytes(record);
  bytes += "\r\n";
  if (write_all(stream_fd, bytes.data(), bytes.size()))
    return;
  const int reason = errno;
  char message[512];
  const int length =
      std::snprintf(message, sizeof message, "%s, statement %d: cannot write the report: %s\n",
                    locus.source, locus.number, std::strerror(reason));
  if (length > 0)
    write_all(2, message, std::min(static_cast<std::size_t>(length), sizeof message - 1));
  ::_exit(2);
}

[[noreturn]] void misuse(const char *what) {
  std::fprintf(stderr, "report statement: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

} // namespace

struct Statement::Impl {
  Locus locus{"", 0};
  bool active = false;
  std::optional<walker::Walker> walker; // templated statement
  std::string record;                   // free-format statement

  void start(Locus where) {
    if (active)
      misuse("begin while the previous statement is not finished");
    locus = where;
    active = true;
  }
  void check_active(const char *operation) {
    if (!active)
      misuse(operation);
  }
  template <class T> void put(T item, std::string (*render)(T)) {
    check_active("put without begin");
    if (walker) {
      walker->put(item);
      return;
    }
    // free format: one blank before each item
    record += ' ';
    record += render(item);
  }
};

Statement::Statement() : impl_(new Impl) {}
Statement::~Statement() { delete impl_; }

void Statement::begin(Locus locus, std::string_view format) {
  impl_->start(locus);
  Impl *impl = impl_;
  impl_->walker.emplace(format, [impl](std::string_view record) { emit(impl->locus, record); });
}

void Statement::begin(Locus locus) {
  impl_->start(locus);
  impl_->record.clear();
}

void Statement::put(std::int32_t item) { impl_->put(item, field::free_integer); }
void Statement::put(float item) { impl_->put(item, field::free_real); }
void Statement::put(double item) { impl_->put(item, field::free_real); }

void Statement::finish() {
  impl_->check_active("finish without begin");
  if (impl_->walker) {
    impl_->walker->finish();
    impl_->walker.reset();
  } else {
    // a free-format record with no items is the single leading blank
    emit(impl_->locus, impl_->record.empty() ? std::string_view(" ") : impl_->record);
  }
  impl_->active = false;
}

void open(int fd) {
  // A reader that goes away makes write fail with EPIPE instead of killing us.
  std::signal(SIGPIPE, SIG_IGN);
  stream_fd = fd;
}

// Every record is written as soon as it is complete, so nothing is buffered;
// later statements go to standard output again.
void close() { stream_fd = 1; }

} // namespace geonav::report
