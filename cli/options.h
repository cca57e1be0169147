// Command line of the geonav tool: the subcommand, its options, and the help
// texts that describe them.
#ifndef GEONAV_CLI_OPTIONS_H
#define GEONAV_CLI_OPTIONS_H

#include "record_io.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace geonav::cli {

enum class Command { None, Model, ToPixel, ToLatlon, Detectors };

// Defaults: the test driver's epoch, model time and start set of reference
// positions, so that --builtin-record alone reproduces the driver's setting.
constexpr double DEFAULT_EPOCH = 20557830.0;
constexpr double DEFAULT_TIME = 20557850.0;
constexpr std::array<std::int32_t, 8> DEFAULT_SCAN_REFERENCE = {4, 3068, 2, 3068, 4, 1402, 2, 1402};
constexpr int DEFAULT_DECIMALS = 6;
constexpr int MAX_DECIMALS = 17;

struct Options {
  Command command = Command::None;
  std::string record_path;
  bool builtin_record = false;
  RecordFormat record_format = RecordFormat::Auto;
  double epoch = DEFAULT_EPOCH;
  double time = DEFAULT_TIME;
  std::int32_t imc = 1;
  std::int32_t instrument = 1;
  std::int32_t flip = 1;
  std::array<std::int32_t, 8> scan_reference = DEFAULT_SCAN_REFERENCE;
  int decimals = DEFAULT_DECIMALS;
  bool decimals_given = false;
  unsigned threads = 0; // 0: one per core
  bool angles = false;  // to-pixel: also the scan angles and the status
};

struct ParseResult {
  enum class Outcome { Run, Help, Error };
  Outcome outcome = Outcome::Error;
  Options options;
  std::string message; // the help text, or what is wrong with the command line
};

// Parses argv[1..]: the subcommand first, then its options ("--name VALUE"
// or "--name=VALUE"). --help anywhere asks for the help of the subcommand
// given so far (of the tool when none is).
ParseResult parse_options(const std::vector<std::string> &args);

// The help text of a subcommand, or of the tool for Command::None.
std::string help_text(Command command);
// The short usage lines printed after a command-line error.
std::string usage_text(Command command);

} // namespace geonav::cli

#endif
