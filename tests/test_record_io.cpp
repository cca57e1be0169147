// Reading user records: the text and binary forms of the same record agree
// word for word, and every kind of bad record is refused with a message that
// names the file and the word or line at fault.
#include "record_io.h"
#include "testdata.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using geonav::ByteOrder;
using geonav::OaRecord;
using geonav::RecordError;
using geonav::RecordFormat;

const std::string FIXTURES = std::string(GEONAV_SOURCE_DIR) + "/tests/cli/";

// A file in the build tree that is removed again at the end of the test.
class TempFile {
public:
  explicit TempFile(const std::string &contents) {
    char name[] = GEONAV_BINARY_DIR "/cli-record-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    path_ = name;
    EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

std::string message_of(const std::string &contents, RecordFormat format = RecordFormat::Auto,
                       ByteOrder order = ByteOrder::Auto) {
  TempFile file(contents);
  try {
    geonav::read_record(file.path(), format, order);
  } catch (const RecordError &e) {
    std::string m = e.what();
    // Every message starts with the file's name.
    EXPECT_EQ(m.rfind(file.path(), 0), 0u) << m;
    return m.substr(file.path().size());
  }
  ADD_FAILURE() << "record accepted";
  return {};
}

bool same_words(const OaRecord &a, const OaRecord &b) {
  for (int n = 1; n <= OaRecord::WORDS; ++n)
    if (a.bits(n) != b.bits(n)) {
      ADD_FAILURE() << "word " << n << " differs: " << std::hex << a.bits(n) << " " << b.bits(n);
      return false;
    }
  return true;
}

// The built-in record in text form, as lines: line 1 is a comment, line
// n + 1 holds word n.
std::vector<std::string> builtin_lines() {
  std::istringstream in(geonav::format_text_record(geonav::testdata::builtin_record()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const auto &l : lines)
    s += l + "\n";
  return s;
}

TEST(RecordRead, TextAndBinaryFixturesHoldTheSameWords) {
  const OaRecord text = geonav::read_record(FIXTURES + "record.txt", RecordFormat::Auto);
  const OaRecord binary = geonav::read_record(FIXTURES + "record.bin", RecordFormat::Auto);
  EXPECT_TRUE(same_words(text, binary));
  EXPECT_TRUE(same_words(text, geonav::read_record(FIXTURES + "record.txt", RecordFormat::Text)));
  EXPECT_TRUE(
      same_words(binary, geonav::read_record(FIXTURES + "record.bin", RecordFormat::Binary)));
  // Integer words hold integers, not the bits of reals.
  EXPECT_EQ(text.integer(65), 6);
  EXPECT_EQ(text.integer(103), -1);
  EXPECT_EQ(text.bits(13), 0xDEADBEEFu);
  EXPECT_EQ(text(11), 0.0004f);
}

TEST(RecordRead, TextFormRoundTripsTheBuiltinRecordBitForBit) {
  const OaRecord &builtin = geonav::testdata::builtin_record();
  EXPECT_TRUE(same_words(
      builtin, geonav::parse_text_record(geonav::format_text_record(builtin), "builtin")));
}

TEST(RecordRead, NegativeCountsAreAccepted) {
  OaRecord rec = geonav::testdata::builtin_record();
  rec.set_integer(65, -3);
  rec.set_integer(316, 0);
  EXPECT_NO_THROW(geonav::check_record(rec, "r"));
}

TEST(RecordRead, BadTextRecordsNameLineAndWord) {
  struct Case {
    int word;                // word whose line is replaced; 0 for none
    const char *replacement; // its new text
    const char *expected;    // the message after the file name
  };
  const Case cases[] = {
      {5, "abc", ":6: word 5 (reference longitude): malformed real 'abc'"},
      {5, "1.5.2", ":6: word 5 (reference longitude): malformed real '1.5.2'"},
      {5, "1e50", ":6: word 5 (reference longitude): real '1e50' is out of the range of a single"},
      {5, "1 2", ":6: word 5 (reference longitude): one word per line, but '1 2' holds more"},
      {5, "0x3f800000", ":6: word 5 (reference longitude): raw bits '0x3f800000' are allowed only"},
      {12, "0x123456789", ":13: word 12 (not read): malformed raw bits '0x123456789'"},
      {65, "15",
       ":66: word 65 (harmonic count of the roll series block): is an integer word, but "
       "'15' is not marked as one"},
      {98, "2.0",
       ":99: word 98 (power of power-weighted sinusoid 1 of the roll series block): is "
       "an integer word"},
      {64, "2i",
       ":65: word 64 (mean of the roll series block): is a real word, but '2i' is "
       "marked as an integer"},
      {120, "15.0i",
       ":121: word 120 (harmonic count of the pitch series block): malformed "
       "integer '15.0i'"},
      {120, "4294967311i",
       ":121: word 120 (harmonic count of the pitch series block): integer "
       "'4294967311i' does not fit in 32 bits"},
      {65, "16i",
       ": word 65 (harmonic count of the roll series block): 16 harmonics exceed the "
       "block's room of 15"},
      {316, "5i",
       ": word 316 (power-weighted count of the pitch misalignment series block): 5 "
       "power-weighted sinusoids exceed the block's room of 4"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> lines = builtin_lines();
    lines[c.word] = c.replacement;
    std::string m = message_of(joined(lines));
    EXPECT_EQ(m.substr(0, std::string(c.expected).size()), c.expected) << "word " << c.word;
  }
}

TEST(RecordRead, MissingAndExtraWords) {
  std::vector<std::string> lines = builtin_lines();
  lines.pop_back();
  EXPECT_EQ(message_of(joined(lines)),
            ": record ends after 335 words; word 336 (origin of power-weighted sinusoid 4 of the "
            "pitch misalignment series block) and those after it are missing");
  EXPECT_EQ(message_of("# nothing but a comment\n\n"),
            ": record ends after 0 words; word 1 (not read) and those after it are missing");
  lines = builtin_lines();
  lines.push_back("");
  lines.push_back("0.5");
  EXPECT_EQ(message_of(joined(lines)), ":339: more than 336 words");
}

TEST(RecordRead, CommentsBlankLinesAndCarriageReturnsAreSkipped) {
  std::vector<std::string> lines = builtin_lines();
  std::string text;
  for (const auto &l : lines)
    text += "\n  " + l + "\r\n# a comment line\n";
  TempFile file(text);
  EXPECT_TRUE(same_words(geonav::read_record(file.path(), RecordFormat::Auto),
                         geonav::testdata::builtin_record()));
}

TEST(RecordRead, BinaryRecords) {
  const OaRecord &builtin = geonav::testdata::builtin_record();
  std::string bytes(reinterpret_cast<const char *>(builtin.word), 1344);

  // The exact size, read with and without the explicit format.
  TempFile good(bytes);
  EXPECT_TRUE(same_words(geonav::read_record(good.path(), RecordFormat::Auto), builtin));
  EXPECT_TRUE(same_words(geonav::read_record(good.path(), RecordFormat::Binary), builtin));

  // A binary file of the wrong size is reported as such, not as bad text.
  EXPECT_EQ(message_of(bytes.substr(0, 1340)),
            ": a binary record is exactly 1344 bytes (336 words of 32 bits), not 1340");
  EXPECT_EQ(message_of(bytes + "\n"),
            ": a binary record is exactly 1344 bytes (336 words of 32 bits), not 1345");

  // A count word holding the bits of the real 15.0 is far beyond the block.
  OaRecord bad = builtin;
  bad.set(230, 15.0f);
  std::string m = message_of(std::string(reinterpret_cast<const char *>(bad.word), 1344),
                             RecordFormat::Auto, ByteOrder::Native);
  EXPECT_EQ(m, ": word 230 (harmonic count of the roll misalignment series block): " +
                   std::to_string(std::bit_cast<std::int32_t>(15.0f)) +
                   " harmonics exceed the block's room of 15");

  // A text record forced to binary, and binary bytes forced to text.
  std::string text = geonav::format_text_record(builtin);
  EXPECT_EQ(message_of(text, RecordFormat::Binary),
            ": a binary record is exactly 1344 bytes (336 words of 32 bits), not " +
                std::to_string(text.size()));
  EXPECT_EQ(message_of(bytes, RecordFormat::Text).substr(0, 9), ":1: word ");
}

TEST(RecordRead, ABinaryRecordOfPrintableBytesIsStillBinary) {
  // Every word the bits of "0000": 1344 text characters that are no text
  // record, so the file is taken as binary. Counts of 0x30303030 do not fit,
  // which the message shows as a binary record's word.
  std::string m = message_of(std::string(1344, '0'));
  EXPECT_EQ(m.substr(0, 50), ": word 65 (harmonic count of the roll series block");
}

TEST(RecordRead, UnreadableFiles) {
  auto message = [](const std::string &path) {
    try {
      geonav::read_record(path, RecordFormat::Auto);
    } catch (const RecordError &e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  EXPECT_EQ(message("/nonexistent/rec.txt"),
            "/nonexistent/rec.txt: cannot open: No such file or directory");
  EXPECT_EQ(message(GEONAV_BINARY_DIR),
            std::string(GEONAV_BINARY_DIR) + ": cannot read: Is a directory");
  EXPECT_EQ(message(""), ": cannot open: No such file or directory");
}

} // namespace

namespace {

std::string bytes_of(const OaRecord &rec) {
  return std::string(reinterpret_cast<const char *>(rec.word), geonav::BINARY_RECORD_BYTES);
}

OaRecord byte_swapped(const OaRecord &rec) {
  OaRecord out;
  for (int n = 1; n <= OaRecord::WORDS; ++n)
    out.set_bits(n, __builtin_bswap32(rec.bits(n)));
  return out;
}

// The satellite at 75 degrees west with nothing else in the record: all its
// counts are zero, so they read the same in either byte order.
OaRecord sparse_record() {
  OaRecord r{};
  r.set(geonav::oa::REFLON, -1.3089969f);
  return r;
}

TEST(RecordByteOrder, BinaryRecordsInEitherOrder) {
  const OaRecord &sample = geonav::sample_record();
  const OaRecord sparse = sparse_record();
  OaRecord garbage = sample;
  for (int n = 5; n <= OaRecord::WORDS; ++n)
    garbage.set_bits(n, 0x7f7f7f7fu + static_cast<std::uint32_t>(n)); // huge both ways
  struct Case {
    const char *what;
    std::string bytes;
    ByteOrder order;
    const OaRecord *expected; // null: refused with `message`
    const char *message;
  };
  // With every count zero only the real words tell the orders apart.
  // A reference longitude of 1 radian, whose bits swapped are a tiny
  // subnormal: plausible only swapped, but on one word alone.
  OaRecord weak = sparse;
  weak.set(geonav::oa::REFLON, 1.0f);
  // Three words plausible in either order and a fourth that is a subnormal
  // natively and 1.0 swapped: plausible only swapped, on one word of four,
  // as a record with one word out of its bounds can read swapped.
  OaRecord one_of_four{};
  one_of_four.set_bits(5, 0x3e803f40u);
  one_of_four.set_bits(6, 0x4000803fu);
  one_of_four.set_bits(7, 0x3e803f40u);
  one_of_four.set_bits(8, 0x0000803fu);
  // The sample record without its series: most of its words tell.
  OaRecord no_series = sample;
  for (int k : {geonav::oa::ROLL_BLOCK, geonav::oa::PITCH_BLOCK, geonav::oa::YAW_BLOCK,
                geonav::oa::ROLLMIS_BLOCK, geonav::oa::PITCHMIS_BLOCK}) {
    no_series.set_integer(k + geonav::oa::NHARM, 0);
    no_series.set_integer(k + geonav::oa::NPOWER, 0);
  }
  const bool little = std::endian::native == std::endian::little;
  const Case cases[] = {
      {"native, detected", bytes_of(sample), ByteOrder::Auto, &sample, ""},
      {"native, given", bytes_of(sample), ByteOrder::Native, &sample, ""},
      {"swapped, detected", bytes_of(byte_swapped(sample)), ByteOrder::Auto, &sample, ""},
      {"swapped, given as the other order", bytes_of(byte_swapped(sample)),
       little ? ByteOrder::Big : ByteOrder::Little, &sample, ""},
      {"this machine's order given", bytes_of(sample), little ? ByteOrder::Little : ByteOrder::Big,
       &sample, ""},
      {"sparse native, given", bytes_of(sparse), ByteOrder::Native, &sparse, ""},
      {"sparse, zero counts, ambiguous", bytes_of(byte_swapped(sparse)), ByteOrder::Auto, nullptr,
       ": the record reads as plausible in both byte orders"},
      {"sparse, zero counts, swapped given", bytes_of(byte_swapped(sparse)),
       little ? ByteOrder::Big : ByteOrder::Little, &sparse, ""},
      {"zero counts, plausible only swapped, on one word", bytes_of(byte_swapped(weak)),
       ByteOrder::Auto, nullptr,
       little ? ": the record reads as plausible in big-endian order, but with every series count "
                "zero only 1 word reads as implausible in little-endian order, too few to tell "
                "its byte order; choose it with the byte-order option (little for a record "
                "written on this machine)"
              : ": the record reads as plausible in little-endian order"},
      {"zero counts, plausible only natively, on one word", bytes_of(weak), ByteOrder::Auto,
       nullptr, ": the record reads as plausible in "},
      {"zero counts, plausible only swapped, on one word of four", bytes_of(one_of_four),
       ByteOrder::Auto, nullptr,
       little ? ": the record reads as plausible in big-endian order, but with every series count "
                "zero only 1 word reads as implausible in little-endian order, too few to tell "
                "its byte order; choose it with the byte-order option (little for a record "
                "written on this machine)"
              : ": the record reads as plausible in little-endian order"},
      {"zero counts, swapped given", bytes_of(byte_swapped(weak)),
       little ? ByteOrder::Big : ByteOrder::Little, &weak, ""},
      {"zero counts, native, many words", bytes_of(no_series), ByteOrder::Auto, &no_series, ""},
      {"zero counts, swapped, many words", bytes_of(byte_swapped(no_series)), ByteOrder::Auto,
       &no_series, ""},
      {"implausible both ways", bytes_of(garbage), ByteOrder::Auto, nullptr,
       ": not a plausible record in either byte order; implausible words in "},
      {"swapped read as native", bytes_of(byte_swapped(sample)), ByteOrder::Native, nullptr,
       ": word 65 (harmonic count of the roll series block): 251658240 harmonics exceed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.expected != nullptr) {
      TempFile file(c.bytes);
      EXPECT_TRUE(
          same_words(geonav::read_record(file.path(), RecordFormat::Binary, c.order), *c.expected));
    } else {
      const std::string m = message_of(c.bytes, RecordFormat::Binary, c.order);
      EXPECT_EQ(m.substr(0, std::string(c.message).size()), c.message) << m;
    }
  }
  // the refusals say what to do and which words are at fault
  const std::string m = message_of(bytes_of(garbage), RecordFormat::Binary);
  EXPECT_NE(m.find("word"), std::string::npos) << m;
  EXPECT_NE(m.find("choose the byte order with the byte-order option"), std::string::npos) << m;
  EXPECT_NE(message_of(bytes_of(byte_swapped(sparse))).find("choose it with the byte-order option"),
            std::string::npos);
}

TEST(RecordByteOrder, BinaryFormRoundTrips) {
  const OaRecord &sample = geonav::sample_record();
  for (ByteOrder order : {ByteOrder::Native, ByteOrder::Big, ByteOrder::Little}) {
    const std::string bytes = geonav::format_binary_record(sample, order);
    EXPECT_TRUE(same_words(geonav::parse_binary_record(bytes, "r", order), sample));
    EXPECT_TRUE(same_words(geonav::parse_binary_record(bytes, "r", ByteOrder::Auto), sample));
  }
}

// Real words that the library reads must be finite; the unread words may
// hold any bits.
TEST(RecordFinite, NonFiniteRealWordsAreRefused) {
  struct Case {
    int word;
    const char *text;
    const char *expected;
  };
  const Case text_cases[] = {
      {5, "nan", ":6: word 5 (reference longitude): real 'nan' is not a finite number"},
      {7, "inf", ":8: word 7 (reference latitude): real 'inf' is not a finite number"},
      {64, "-infinity",
       ":65: word 64 (mean of the roll series block): real '-infinity' is not a finite number"},
  };
  for (const Case &c : text_cases) {
    std::vector<std::string> lines = builtin_lines();
    lines[c.word] = c.text;
    EXPECT_EQ(message_of(joined(lines)), c.expected);
  }
  const std::uint32_t patterns[] = {0x7fc00000u, 0xff800000u, 0x7f800001u};
  for (std::uint32_t bits : patterns) {
    OaRecord rec = geonav::sample_record();
    rec.set_bits(5, bits);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", bits);
    EXPECT_EQ(message_of(bytes_of(rec), RecordFormat::Binary, ByteOrder::Native),
              std::string(": word 5 (reference longitude): holds ") + hex +
                  ", which is not a finite number");
    rec = geonav::sample_record();
    rec.set_bits(13, bits);
    EXPECT_NO_THROW(geonav::check_record(rec, "r"));
  }
}

// The text writer keeps every bit: a NaN with a payload in an unread word,
// and a word of a non-finite value, which decimal text cannot carry, are
// written as raw bits.
TEST(RecordWriter, TextKeepsEveryBit) {
  OaRecord rec = geonav::sample_record();
  rec.set_bits(2, 0x7fc01234u);
  rec.set_bits(14, 0xffc00001u);
  const std::string text = geonav::format_text_record(rec);
  EXPECT_TRUE(same_words(geonav::parse_text_record(text, "r"), rec));
  EXPECT_EQ(text.find("nan"), std::string::npos);
  rec.set_bits(5, 0x7fc00001u);
  EXPECT_NE(geonav::format_text_record(rec).find("0x7fc00001  # 5 reference longitude"),
            std::string::npos);
}

TEST(RecordWriter, FilesInBothFormsReadBack) {
  const OaRecord &sample = geonav::sample_record();
  const std::string path = std::string(GEONAV_BINARY_DIR) + "/record-writer-test.rec";
  for (RecordFormat format : {RecordFormat::Text, RecordFormat::Binary}) {
    geonav::write_record(path, sample, format, ByteOrder::Big);
    EXPECT_TRUE(same_words(geonav::read_record(path, RecordFormat::Auto, ByteOrder::Auto), sample));
  }
  std::remove(path.c_str());
  EXPECT_THROW(geonav::write_record("/nonexistent/dir/r.rec", sample, RecordFormat::Text),
               RecordError);
}

// What a reader refuses is not written: the writer checks the record as the
// readers do, with their message, and leaves the file as it was.
TEST(RecordWriter, RecordsTheReadersRefuseAreNotWritten) {
  TempFile existing("old\n");
  OaRecord nan_word = geonav::sample_record();
  nan_word.set_bits(5, 0x7fc00000u);
  OaRecord too_many = geonav::sample_record();
  too_many.set_integer(65, 16);
  const std::pair<const OaRecord *, std::string> cases[] = {
      {&nan_word, ": word 5 (reference longitude): holds 0x7fc00000, which is not a finite number"},
      {&too_many, ": word 65 (harmonic count of the roll series block): 16 harmonics exceed the "
                  "block's room of 15"},
  };
  for (const auto &[rec, message] : cases)
    for (RecordFormat format : {RecordFormat::Text, RecordFormat::Binary}) {
      try {
        geonav::write_record(existing.path(), *rec, format);
        ADD_FAILURE() << "written: " << message;
      } catch (const RecordError &e) {
        EXPECT_EQ(std::string(e.what()), existing.path() + message);
      }
      std::ifstream in(existing.path());
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old\n");
    }
}

// A pipe or device at the path would be replaced by the renamed file: it is
// refused and stays. A symbolic link keeps pointing to the record it names.
TEST(RecordWriter, NoRegularFileIsRefusedAndLinksAreFollowed) {
  const OaRecord &sample = geonav::sample_record();
  const std::string fifo = std::string(GEONAV_BINARY_DIR) + "/record-writer-test.fifo";
  ::unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  try {
    geonav::write_record(fifo, sample, RecordFormat::Text);
    ADD_FAILURE() << "written";
  } catch (const RecordError &e) {
    EXPECT_EQ(std::string(e.what()),
              fifo + ": is not a regular file (a device, pipe or socket); give the name of a "
                     "file to write");
  }
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ::unlink(fifo.c_str());

  TempFile target("old\n");
  const std::string link = std::string(GEONAV_BINARY_DIR) + "/record-writer-test.link";
  ::unlink(link.c_str());
  ASSERT_EQ(symlink(target.path().c_str(), link.c_str()), 0);
  geonav::write_record(link, sample, RecordFormat::Binary, ByteOrder::Native);
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(same_words(
      geonav::read_record(target.path(), RecordFormat::Binary, ByteOrder::Native), sample));
  ::unlink(link.c_str());
}

TEST(RecordSample, IsTheDriversRecord) {
  EXPECT_TRUE(same_words(geonav::sample_record(), geonav::testdata::builtin_record()));
  EXPECT_NO_THROW(geonav::check_record(geonav::sample_record(), "sample"));
}

} // namespace
