// Fuzz target: pipelines of the tool's own point streams. The first byte
// chooses the first command (bit 0: to-pixel or to-latlon), the instrument
// (bit 1) and the line end the stream is given with (bits 2-3: as it is, LF
// made CR, LF made CR LF); the rest is the stream. It runs through the first
// command, its output through the other one, and that output through the
// first again, as `geonav to-pixel | geonav to-latlon | geonav to-pixel`
// would run.
//
// Properties: each command writes exactly one row per input line (a line
// ends at LF, CR LF or a lone CR), whatever the line holds; the rows of the
// second and third commands are never "error" where the row they read was a
// result of the tool (the tool reads its own output, nan included); a
// to-latlon row with status 0 has finite coordinates.
#include "columns.h"
#include "commands.h"
#include "fuzz_support.h"
#include "options.h"

#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace geonav;
using namespace geonav::cli;

namespace {

// Short enough that no row grows beyond the reader's line limit on its way.
constexpr std::size_t MAX_STREAM = 1 << 14;

std::size_t lines_of(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')))
      ++n;
  const bool ended = !s.empty() && (s.back() == '\n' || s.back() == '\r');
  return n + (s.empty() || ended ? 0 : 1);
}

std::vector<std::string_view> rows_of(std::string_view out) {
  std::vector<std::string_view> rows;
  while (!out.empty()) {
    const std::size_t nl = out.find('\n');
    rows.push_back(out.substr(0, nl));
    out.remove_prefix(nl == std::string_view::npos ? out.size() : nl + 1);
  }
  return rows;
}

const Model &model() {
  static const Model m =
      Model::build(sample_record(), DEFAULT_TIME, DEFAULT_EPOCH, 1, DEFAULT_SCAN_REFERENCE);
  return m;
}

// The output of COMMAND on INPUT.
std::string run(Command command, std::int32_t instrument, const std::string &input) {
  const int in = memfd_create("in", MFD_CLOEXEC);
  const int out = memfd_create("out", MFD_CLOEXEC);
  FUZZ_CHECK(in >= 0 && out >= 0, "memfd_create failed");
  FUZZ_CHECK(write(in, input.data(), input.size()) == static_cast<ssize_t>(input.size()),
             "writing the stream failed");
  Options o;
  o.command = command;
  o.instrument = instrument;
  o.threads = 1;
  o.inputs = {"/proc/self/fd/" + std::to_string(in)};
  Output sink(out);
  const int status = command == Command::ToPixel ? run_to_pixel(o, model(), sink)
                                                 : run_to_latlon(o, model(), sink);
  sink.flush();
  FUZZ_CHECK(status == 0 || status == 1, "status %d", status);
  std::string result(static_cast<std::size_t>(lseek(out, 0, SEEK_CUR)), '\0');
  FUZZ_CHECK(pread(out, result.data(), result.size(), 0) == static_cast<ssize_t>(result.size()),
             "reading the output failed");
  close(in);
  close(out);
  return result;
}

void check_located(Command command, std::string_view row) {
  if (command != Command::ToLatlon || row.empty() || row == "error")
    return;
  std::vector<std::string_view> columns;
  std::string reason;
  if (!leading_columns(row, 3, columns, reason) || columns.size() < 3 || columns[2] != "0")
    return;
  const auto lat = parse_double(columns[0]), lon = parse_double(columns[1]);
  // A pass-through comment may look like anything; a result starts with two
  // numbers or nan.
  if ((lat || is_nan(columns[0])) && (lon || is_nan(columns[1])))
    FUZZ_CHECK(lat && lon, "status 0 next to a coordinate that is not finite: %.*s",
               static_cast<int>(row.size()), row.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const Command first = (data[0] & 1) ? Command::ToLatlon : Command::ToPixel;
  const Command second = first == Command::ToPixel ? Command::ToLatlon : Command::ToPixel;
  const std::int32_t instrument = (data[0] & 2) ? 2 : 1;
  const int ends = (data[0] >> 2) & 3;
  std::string stream;
  for (std::size_t i = 1; i < size && stream.size() < MAX_STREAM; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n' && ends == 1)
      stream += '\r';
    else if (c == '\n' && ends == 2)
      stream += "\r\n";
    else
      stream += c;
  }
  const std::size_t lines = lines_of(stream);
  std::string input = stream;
  std::vector<std::string_view> before;
  std::string outputs[3];
  for (int stage = 0; stage < 3; ++stage) {
    const Command command = stage == 1 ? second : first;
    outputs[stage] = run(command, instrument, input);
    const std::vector<std::string_view> rows = rows_of(outputs[stage]);
    FUZZ_CHECK(rows.size() == lines, "stage %d: %zu rows for %zu input lines", stage + 1,
               rows.size(), lines);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (stage > 0 && before[i] != "error" && !before[i].empty() && !is_pass_through(before[i]))
        FUZZ_CHECK(rows[i] != "error", "stage %d, row %zu: the tool's own row '%.*s' is refused",
                   stage + 1, i + 1, static_cast<int>(before[i].size()), before[i].data());
      check_located(command, rows[i]);
    }
    before = rows;
    input = outputs[stage];
  }
  return 0;
}
