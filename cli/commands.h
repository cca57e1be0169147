// The subcommands of the geonav tool. Each one expects SETCONS and LMODEL
// to have run for the options given, streams its points from `in` to `out`,
// and returns the exit status: 0, or 1 when some input lines were bad.
#ifndef GEONAV_CLI_COMMANDS_H
#define GEONAV_CLI_COMMANDS_H

#include "options.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace geonav::cli {

// Standard output could not be written.
class OutputError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Buffered writes to a file descriptor; a failed write throws OutputError.
class Output {
public:
  explicit Output(int fd) : fd_(fd) {}
  std::string &buffer() { return buffer_; }
  // Writes the buffer out once it holds more than `threshold` bytes.
  void flush(std::size_t threshold = 0);

private:
  int fd_;
  std::string buffer_;
};

// The model quantities of ELCOMM and the subsatellite point, one per line.
void run_model(const Options &options, float SUBLAT, float SUBLON, Output &out);
int run_to_pixel(const Options &options, int in, Output &out);
int run_to_latlon(const Options &options, int in, Output &out);
int run_detectors(const Options &options, int in, Output &out);

// Whole chain of the tool: record, output layer, scan constants, model, then
// the subcommand. Returns the process exit status.
int run_tool(const Options &options);

} // namespace geonav::cli

#endif
