// Fuzz target: the tool's command line. The input is argv[1..], one argument
// per line. Properties: parsing returns; a command line that is accepted
// for running names a command and holds values in their ranges; a refusal
// or a help request comes with its text.
#include "fuzz_support.h"
#include "options.h"

#include <string>
#include <vector>

using namespace geonav::cli;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::vector<std::string> args;
  const std::string input(reinterpret_cast<const char *>(data), size);
  for (std::size_t pos = 0; pos <= input.size();) {
    const std::size_t nl = input.find('\n', pos);
    const std::size_t end = nl == std::string::npos ? input.size() : nl;
    if (end > pos || nl != std::string::npos)
      args.push_back(input.substr(pos, end - pos));
    pos = end + 1;
  }

  const ParseResult r = parse_options(args);
  const Options &o = r.options;
  switch (r.outcome) {
  case ParseResult::Outcome::Run:
    FUZZ_CHECK(o.command != Command::None, "a command line without a command is run");
    FUZZ_CHECK(o.builtin_record != !o.record_path.empty(), "a command line with %s is run",
               o.builtin_record ? "both records" : "no record");
    FUZZ_CHECK(o.instrument == 1 || o.instrument == 2, "instrument %d", o.instrument);
    FUZZ_CHECK(o.flip == 1 || o.flip == -1, "flip %d", o.flip);
    FUZZ_CHECK(o.decimals >= 0 && o.decimals <= MAX_DECIMALS, "%d decimals", o.decimals);
    FUZZ_CHECK(o.threads <= 1024, "%u threads", o.threads);
    FUZZ_CHECK(std::isfinite(o.time) && std::isfinite(o.epoch), "time %a epoch %a", o.time,
               o.epoch);
    FUZZ_CHECK(o.record_format == geonav::RecordFormat::Auto ||
                   o.record_format == geonav::RecordFormat::Binary ||
                   o.record_format == geonav::RecordFormat::Text,
               "record format %d", static_cast<int>(o.record_format));
    break;
  case ParseResult::Outcome::Help:
  case ParseResult::Outcome::Error:
    FUZZ_CHECK(!r.message.empty(), "a %s without its text",
               r.outcome == ParseResult::Outcome::Help ? "help request" : "refusal");
    break;
  default:
    FUZZ_CHECK(false, "outcome %d", static_cast<int>(r.outcome));
  }
  return 0;
}
