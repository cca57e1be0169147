// Fuzz target: the binary record reader in each byte order. A record it
// accepts holds the input's words in that order, finite real words and
// counts that fit, passes the record check, writes out in every byte order
// and as text that read back to the same bits, and every model built from it
// navigates without a success next to a non-finite result.
#include "fuzz_support.h"
#include "record_io.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

using namespace geonav;
using namespace geonav::fuzz;

namespace {

std::uint32_t swapped(std::uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0xff00u) | ((w << 8) & 0xff0000u) | (w << 24);
}

// The input's words as they stand, and with their bytes reversed.
struct Words {
  OaRecord native{}, reversed{};
};

Words words_of(std::string_view bytes) {
  Words w;
  std::memcpy(w.native.word, bytes.data(), sizeof w.native.word);
  for (int n = 1; n <= OaRecord::WORDS; ++n)
    w.reversed.set_bits(n, swapped(w.native.bits(n)));
  return w;
}

bool same(const OaRecord &a, const OaRecord &b) {
  return std::memcmp(a.word, b.word, sizeof a.word) == 0;
}

constexpr std::array<ByteOrder, 4> ORDERS = {ByteOrder::Auto, ByteOrder::Native, ByteOrder::Big,
                                             ByteOrder::Little};
constexpr std::array<const char *, 4> ORDER_NAMES = {"auto", "native", "big", "little"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  std::vector<OaRecord> navigated;
  for (std::size_t o = 0; o < ORDERS.size(); ++o) {
    const ByteOrder order = ORDERS[o];
    OaRecord rec;
    try {
      rec = parse_binary_record(bytes, "fuzz.bin", order);
    } catch (const RecordError &e) {
      FUZZ_CHECK(std::string_view(e.what()).starts_with("fuzz.bin"),
                 "a refusal that does not name the source: %s", e.what());
      continue;
    }
    FUZZ_CHECK(size == BINARY_RECORD_BYTES, "a binary record of %zu bytes accepted", size);

    // The words are the input's in the order asked for; told from the
    // words, one of the two.
    const Words w = words_of(bytes);
    const bool little = std::endian::native == std::endian::little;
    const OaRecord *expected = nullptr;
    if (order == ByteOrder::Native)
      expected = &w.native;
    else if (order == ByteOrder::Big)
      expected = little ? &w.reversed : &w.native;
    else if (order == ByteOrder::Little)
      expected = little ? &w.native : &w.reversed;
    if (expected)
      check_same(ORDER_NAMES[o], rec.word, expected->word, sizeof rec.word);
    else
      FUZZ_CHECK(same(rec, w.native) || same(rec, w.reversed),
                 "byte order told from the words gives words of neither order");

    check_accepted_record(rec);

    // Written in each byte order and as text, it reads back to every bit.
    for (ByteOrder out : {ByteOrder::Native, ByteOrder::Big, ByteOrder::Little}) {
      const std::string written = format_binary_record(rec, out);
      FUZZ_CHECK(written.size() == BINARY_RECORD_BYTES, "a binary record of %zu bytes written",
                 written.size());
      try {
        const OaRecord back = parse_binary_record(written, "written", out);
        check_same("binary written and read back", back.word, rec.word, sizeof rec.word);
      } catch (const RecordError &e) {
        FUZZ_CHECK(false, "the writer's bytes of an accepted record are refused: %s", e.what());
      }
    }
    try {
      const OaRecord back = parse_text_record(format_text_record(rec), "written");
      check_same("text written and read back", back.word, rec.word, sizeof rec.word);
    } catch (const RecordError &e) {
      FUZZ_CHECK(false, "the writer's text of an accepted record is refused: %s", e.what());
    }

    // Each distinct record's models, once.
    bool seen = false;
    for (const OaRecord &r : navigated)
      seen = seen || same(r, rec);
    if (!seen) {
      navigated.push_back(rec);
      check_record_models(rec);
    }
  }
  return 0;
}
