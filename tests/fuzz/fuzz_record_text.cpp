// Fuzz target: the text record reader. A record it accepts holds finite
// real words and counts that fit, passes the record check, writes out as
// text that reads back to the same bits, reads the same from a file, and
// every model built from it navigates without a success next to a
// non-finite result.
#include "fuzz_support.h"
#include "record_io.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

using namespace geonav;
using namespace geonav::fuzz;

namespace {

// The record read back from a file that holds TEXT, in the given format.
std::optional<OaRecord> read_as_file(std::string_view text, RecordFormat format) {
  const int fd = memfd_create("record", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0, "memfd_create failed");
  FUZZ_CHECK(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()),
             "writing the record file failed");
  std::optional<OaRecord> rec;
  try {
    rec = read_record("/proc/self/fd/" + std::to_string(fd), format);
  } catch (const RecordError &) {
  }
  close(fd);
  return rec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  OaRecord rec;
  try {
    rec = parse_text_record(text, "fuzz.txt");
  } catch (const RecordError &e) {
    FUZZ_CHECK(std::string_view(e.what()).starts_with("fuzz.txt"),
               "a refusal that does not name the source: %s", e.what());
    return 0;
  }
  check_accepted_record(rec);

  // The writer's text reads back to every bit.
  const std::string written = format_text_record(rec);
  try {
    const OaRecord back = parse_text_record(written, "written");
    check_same("text written and read back", back.word, rec.word, sizeof rec.word);
  } catch (const RecordError &e) {
    FUZZ_CHECK(false, "the writer's text of an accepted record is refused: %s", e.what());
  }

  // A file of the same bytes reads the same as text; told by its bytes it
  // is this record or the binary record of the same bytes.
  const std::optional<OaRecord> as_text = read_as_file(text, RecordFormat::Text);
  FUZZ_CHECK(as_text.has_value(), "the record is refused when read from a file");
  check_same("read from a file", as_text->word, rec.word, sizeof rec.word);
  if (const std::optional<OaRecord> told = read_as_file(text, RecordFormat::Auto)) {
    if (std::memcmp(told->word, rec.word, sizeof rec.word) != 0) {
      try {
        const OaRecord binary = parse_binary_record(text, "fuzz.txt");
        check_same("read from a file as binary", told->word, binary.word, sizeof binary.word);
      } catch (const RecordError &e) {
        FUZZ_CHECK(false, "a file read as neither its text nor its binary record: %s", e.what());
      }
    }
  }

  check_record_models(rec);
  return 0;
}
