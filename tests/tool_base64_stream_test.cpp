// The tool's Base64 text decoder: known texts, and the same bytes, verdict
// and reason whatever the size of the pieces the text arrives in, for random
// texts over the characters that matter (what each gives is compared with
// coreutils itself by the end-to-end tests).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base64_stream.h"

namespace {

struct Outcome {
  std::string bytes;
  bool valid = true;
  std::string problem;

  bool operator==(const Outcome&) const = default;
};

Outcome decode_in_pieces(const std::string& text, bool ignore_garbage, std::size_t piece) {
  qetool::Base64TextDecoder decoder(ignore_garbage, piece);
  Outcome outcome;
  auto take = [&](bool valid) {
    outcome.bytes.append(decoder.bytes().begin(), decoder.bytes().end());
    if (!valid) {
      outcome.valid = false;
      outcome.problem = decoder.problem();
    }
    return valid;
  };
  for (std::size_t at = 0; at < text.size(); at += piece) {
    std::size_t size = std::min(piece, text.size() - at);
    text.copy(decoder.space(), size, at);
    if (!take(decoder.decode(size))) return outcome;
  }
  take(decoder.finish());
  return outcome;
}

TEST(ToolBase64Stream, KnownTexts) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    bool ignore_garbage;
    Outcome expected;
  } cases[] = {
      {"", false, {"", true, ""}},
      {"\n\n", false, {"", true, ""}},
      {"YWJj", false, {"abc", true, ""}},
      {"YW\nJj\n", false, {"abc", true, ""}},
      {"YQ==YWI=YWJj", false, {"aababc", true, ""}},  // encodings one after another
      {"YQ", false, {"a", false, "the last group lacks its padding"}},
      {"YWJjZ", false, {"abc", false, "a lone character at the end"}},
      {"YQ=a", false, {"a", false, "misplaced padding"}},
      {"====", false, {"", false, "misplaced padding"}},
      {"YWJj YQ==", false, {"abc", false, "byte 0x20 is not a Base64 character"}},
      {"QUJD\0AAAYQ=="s, false, {"ABC", false, "byte 0x00 is not a Base64 character"}},
      {"YWJj\r\n", false, {"abc", false, "byte 0x0d is not a Base64 character"}},
      {"Y*W!J\0j\r\n"s, true, {"abc", true, ""}},  // -i skips a NUL as coreutils does
      {"Y=Q=", true, {"", false, "misplaced padding"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    Outcome got = decode_in_pieces(c.text, c.ignore_garbage, 64 * 1024);
    EXPECT_EQ(got.bytes, c.expected.bytes);
    EXPECT_EQ(got.valid, c.expected.valid);
    EXPECT_EQ(got.problem, c.expected.problem);
  }
}

TEST(ToolBase64Stream, PiecesOfAnySizeGiveTheSameOutcome) {
  std::mt19937 random(20261221);
  // Mostly the alphabet, so that long valid runs occur, with padding, line
  // feeds and a few invalid characters among them.
  const std::string characters = "AQYWJjg+/AQYWJjg+/AQYWJjg+/====\n\n\n\r *";
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 200, ' ');
    for (char& c : text) c = round % 7 == 0 && random() % 50 == 0 ? '\0' : characters[random() % characters.size()];
    const bool ignore_garbage = round % 2 == 1;
    SCOPED_TRACE(testing::Message() << testing::PrintToString(text) << (ignore_garbage ? " -i" : ""));
    const Outcome whole = decode_in_pieces(text, ignore_garbage, 1 << 16);
    for (std::size_t piece : {1, 2, 3, 4, 5, 7, 8, 13, 64}) {
      ASSERT_EQ(decode_in_pieces(text, ignore_garbage, piece), whole) << "pieces of " << piece;
    }
  }
}

}  // namespace
