// Entry of the geonav command-line tool: parse the command line, then run
// the subcommand. Exit status 0, 1 (some input lines bad) or 2 (bad command
// line, bad record, output not written).
#include "commands.h"
#include "options.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A standard descriptor that is closed at start would be taken by the next
// file the tool opens (a record, the output layer's sink), and results meant
// for standard output would go there. Each closed one is held by /dev/null
// opened the other way round, so that reading standard input or writing
// standard output still fails with "Bad file descriptor".
bool hold_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held != fd) {
      if (held >= 0)
        ::close(held);
      return false;
    }
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  using geonav::cli::ParseResult;
  if (!hold_closed_standard_descriptors())
    return 2;
  std::vector<std::string> args(argv + 1, argv + argc);
  ParseResult parsed = geonav::cli::parse_options(args);
  switch (parsed.outcome) {
  case ParseResult::Outcome::Help:
    try {
      geonav::cli::Output out(STDOUT_FILENO);
      out.buffer() = parsed.message;
      out.flush();
    } catch (const geonav::cli::OutputError &e) {
      std::fprintf(stderr, "geonav: %s\n", e.what());
      return 2;
    }
    return 0;
  case ParseResult::Outcome::Error:
    std::fprintf(stderr, "geonav: %s", parsed.message.c_str());
    return 2;
  case ParseResult::Outcome::Run:
    break;
  }
  for (const std::string &notice : parsed.options.notices)
    std::fprintf(stderr, "geonav: %s\n", notice.c_str());
  return geonav::cli::run_tool(parsed.options);
}
