// Entry of the geonav command-line tool: parse the command line, then run
// the subcommand. Exit status 0, 1 (some input lines bad) or 2 (bad command
// line, bad record, output not written).
#include "commands.h"
#include "options.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  using geonav::cli::ParseResult;
  std::vector<std::string> args(argv + 1, argv + argc);
  ParseResult parsed = geonav::cli::parse_options(args);
  switch (parsed.outcome) {
  case ParseResult::Outcome::Help:
    std::fputs(parsed.message.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
  case ParseResult::Outcome::Error:
    std::fprintf(stderr, "geonav: %s", parsed.message.c_str());
    return 2;
  case ParseResult::Outcome::Run:
    break;
  }
  return geonav::cli::run_tool(parsed.options);
}
