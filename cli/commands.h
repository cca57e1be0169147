// The subcommands of the geonav tool. Each one navigates with the model
// built for the options given, streams its points from its inputs to `out`
// (or writes its file), and returns the exit status: 0, 1 when some input
// lines were bad, 2 when an input could not be read.
#ifndef GEONAV_CLI_COMMANDS_H
#define GEONAV_CLI_COMMANDS_H

#include "bulk.h"
#include "model.h"
#include "options.h"
#include "timeline.h"
#include "timeline_navigator.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace geonav::cli {

// The bulk calls' options of a command line: its threads, and --exact.
inline BulkOptions bulk_options(const Options &o) {
  BulkOptions b;
  b.threads = o.threads;
  b.exact = o.exact;
  return b;
}

// Standard output could not be written.
class OutputError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Buffered writes to a file descriptor; a failed write throws OutputError.
// A reader that has gone away (EPIPE) ends the process by SIGPIPE, quietly,
// as it ends other tools.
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
void run_model(const Options &options, const Model &model, Output &out);
// With a timeline, every line has the model of its swath's time.
int run_to_pixel(const Options &options, const Model &model, Output &out,
                 const TimelineNavigator *timeline = nullptr);
int run_to_latlon(const Options &options, const Model &model, Output &out,
                  const TimelineNavigator *timeline = nullptr);
int run_detectors(const Options &options, const Model &model, Output &out);
// The record in the form asked for, on standard output.
int run_record(const Options &options, const OaRecord &record);
// grid.cpp and quicklook.cpp; exit status 0, or 2 with the message written.
// remap.cpp, built with GDAL; exit status 0, or 2 with the message written.
// With a timeline, each output cell is sampled from the swath that saw it.
int run_remap(const Options &options, const Model &model,
              const TimelineNavigator *timeline = nullptr);
int run_grid(const Options &options, const Model &model,
             const TimelineNavigator *timeline = nullptr);
int run_quicklook(const Options &options, const Model &model,
                  const TimelineNavigator *timeline = nullptr);

// Per swath of the timeline, the largest line and pixel offsets of
// navigation with the single MODEL (time_offsets.h).
int run_time_offsets(const Options &options, const Model &model, const TimelineNavigator &timeline,
                     Output &out);

// The scan timeline of the options (--line-times, or the constant-rate
// scan's options). Throws TimelineError naming the file and line, or the
// option, at fault.
ScanTimeline scan_timeline(const Options &options);

// Whole chain of the tool: record, model, then the subcommand. Returns the
// process exit status.
int run_tool(const Options &options);

} // namespace geonav::cli

#endif
