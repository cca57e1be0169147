// The record statement end to end: the bytes that reach the report stream, and
// how the process ends when the stream refuses them.
#include "statement.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace report = geonav::report;
using report::Statement;

// Everything the statements write while the layer is opened on a temporary file.
std::string captured(const std::function<void()> &statements) {
  std::FILE *file = std::tmpfile();
  // The layer gets only the descriptor and writes past the stdio stream, so the file has to stay
  // open until the layer is closed and the bytes are read back.
  report::open(fileno(file));
  statements();
  report::close();
  std::string bytes;
  // The writes left the shared file offset at the end; without going back to the start, the loop
  // below would read nothing.
  std::rewind(file);
  // An int holds every byte value as well as EOF; a char could confuse byte 0xFF with the end of
  // the file.
  for (int ch; (ch = std::fgetc(file)) != EOF;)
    bytes.push_back(static_cast<char>(ch));
  std::fclose(file);
  return bytes;
}

struct StatementCase {
  const char *name;
  // Kept as a callable so that building the table writes nothing; the statements run inside
  // captured(), between open and close.
  std::function<void()> statements;
  std::string expected;
};

TEST(ReportRecord, BytesOnTheStream) {
  const StatementCase cases[] = {
      {"free-format trace line",
       [] {
         Statement s;
         // Without a template the statement uses the free format, which sets a blank before each
         // item.
         s.begin({"./GPOINT", 80});
         s.put(std::int32_t{1});
         s.put(std::int32_t{1});
         s.put(0.87266463f);
         s.put(-2.6179938f);
         s.put(99999.0f);
         s.put(99999.0f);
         s.put(std::int32_t{1});
         s.finish();
       },
       " 1 1 0.87266463 -2.6179938 99999. 99999. 1\r\n"},
      {"free-format record without items",
       [] {
         Statement s;
         // With no items a single blank is left, so the record is not empty.
         s.begin({"./LMODEL", 142});
         s.finish();
       },
       " \r\n"},
      {"empty records end with CR LF too",
       [] {
         Statement s;
         // The two slashes end two empty records, 1X and I2 give "  5", and the last slash ends
         // that record and leaves one more empty one: four line ends in all.
         s.begin({"./TEST", 216}, "(//1X,I2/)");
         s.put(std::int32_t{5});
         s.finish();
       },
       "\r\n\r\n  5\r\n\r\n"},
      {"statements follow each other, one object reused",
       [] {
         // Going from a template to the free format and back on one object shows that finish
         // leaves nothing behind for the next begin.
         Statement s;
         s.begin({"./TEST", 209}, "(1X,'EPOCH TIME test =',F15.5)");
         s.put(20557830.0);
         s.finish();
         s.begin({"./LMODEL", 142});
         s.put(20557830.0);
         s.put(std::int32_t{-1});
         s.finish();
         s.begin({"./TEST", 222}, "(1X,'IMC =',I2)");
         s.put(std::int32_t{0});
         s.finish();
       },
       " EPOCH TIME test = 20557830.00000\r\n 2.055783E+7 -1\r\n IMC = 0\r\n"},
  };
  for (const StatementCase &c : cases)
    EXPECT_EQ(captured(c.statements), c.expected) << c.name;
}

// Each block runs in a child process that must die with the given text on standard error. The
// order is begin, any number of puts, then finish, and a new begin only after that.
TEST(ReportRecordDeathTest, StatementsOutOfOrder) {
  EXPECT_DEATH(
      {
        Statement s;
        s.put(1.0f);
      },
      "put without begin");
  EXPECT_DEATH(
      {
        Statement s;
        s.finish();
      },
      "finish without begin");
  EXPECT_DEATH(
      {
        Statement s;
        s.begin({"./TEST", 209});
        s.begin({"./TEST", 216});
      },
      "begin while the previous statement is not finished");
}

// ---------------------------------------------------------------------------
// The probe writes the record of statement ("./TEST", 209).

enum class Stdout { File, Full, ClosedPipe, Closed };

struct ProbeRun {
  int status = -1; // exit status, or -signal when killed
  std::string out;
  std::string err;
};

// Reads until end of file or an error. On a pipe the end comes only when each copy of the write
// end is closed.
std::string drain(int fd) {
  std::string s;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// Runs the probe as a child with descriptor 1 set up as asked and standard error caught in a pipe.
// If a pipe cannot be made, the default status -1 comes back, which no row expects.
ProbeRun run_probe(Stdout where) {
  int err_pipe[2];
  if (pipe(err_pipe) != 0)
    return {};
  int out_fd = -1;
  std::FILE *file = nullptr;
  if (where == Stdout::File) {
    file = std::tmpfile();
    out_fd = fileno(file);
  } else if (where == Stdout::Full) {
    // Writes to this device fail with ENOSPC, as on a full disk.
    out_fd = ::open("/dev/full", O_WRONLY);
  } else if (where == Stdout::ClosedPipe) {
    int p[2];
    if (pipe(p) != 0)
      return {};
    ::close(p[0]); // nobody will read
    out_fd = p[1];
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // the probe must ignore SIGPIPE by itself, not inherit it from us
    std::signal(SIGPIPE, SIG_DFL);
    if (where == Stdout::Closed)
      ::close(1);
    else
      dup2(out_fd, 1);
    dup2(err_pipe[1], 2);
    execl(GEONAV_REPORT_PROBE, GEONAV_REPORT_PROBE, static_cast<char *>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and 127 matches no expected status.
    _exit(127);
  }
  ::close(err_pipe[1]);
  ProbeRun run;
  // Drained before waitpid, since a child blocked on a full pipe would never exit. The parent's
  // own write end is already closed, or this read would not end.
  run.err = drain(err_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  if (file != nullptr) {
    // Parent and child share one file offset, which the probe's output has moved.
    lseek(out_fd, 0, SEEK_SET);
    run.out = drain(out_fd);
    std::fclose(file);
  } else if (out_fd >= 0) {
    ::close(out_fd);
  }
  return run;
}

struct ProbeCase {
  const char *name;
  Stdout where;
  int status;
  const char *reason; // the system's text for the failed write, or empty
};

// In the pipe row, status 2 rather than a negative signal number proves that the probe ignores
// SIGPIPE after run_probe reset it to the default.
TEST(ReportRecord, WriteFailureEndsTheRunWithStatusTwo) {
  const ProbeCase cases[] = {
      {"standard output on a full device", Stdout::Full, 2, std::strerror(ENOSPC)},
      {"reader closed the pipe", Stdout::ClosedPipe, 2, std::strerror(EPIPE)},
      {"standard output closed", Stdout::Closed, 2, std::strerror(EBADF)},
      {"normal run", Stdout::File, 0, ""},
  };
  for (const ProbeCase &c : cases) {
    const ProbeRun run = run_probe(c.where);
    EXPECT_EQ(run.status, c.status) << c.name << "; stderr: " << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.out, " EPOCH TIME test = 20557830.00000\r\n") << c.name;
      EXPECT_EQ(run.err, "") << c.name;
    } else {
      // The message has to name the source and number of the failing statement as well as the
      // system's reason.
      EXPECT_NE(run.err.find("./TEST, statement 209"), std::string::npos)
          << c.name << ": " << run.err;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.name << ": " << run.err;
    }
  }
}

} // namespace
