// The tool's CRC catalogue: every built-in model against the published
// catalogue lines in crc_models.tsv, and the conversion from catalogue
// parameters to the library's representation against the textbook register.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "crc_catalogue.h"

namespace {

// One row of the table. The output reflection stands apart because CrcParameters has a single flag
// for both directions.
struct PublishedModel {
  std::string name;
  qetool::CrcParameters parameters;
  bool refout;
  std::uint32_t check;
  std::vector<std::string> aliases;
};

// Reads the tab-separated rows by column position; column 7 is not used. A file that cannot be
// opened gives an empty list, which the caller's size check turns into a failure.
std::vector<PublishedModel> published_models() {
  std::ifstream file(std::string(QE_TEST_DATA_DIR) + "/crc_models.tsv");
  std::vector<PublishedModel> models;
  std::string line;
  std::getline(file, line);  // column names
  while (std::getline(file, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    // getline yields no field after a final tab, so a row with an empty alias column has 10
    // fields, not 11. The two size checks below allow for that.
    for (std::string field; std::getline(row, field, '\t');) fields.push_back(field);
    if (fields.size() < 10) continue;
    PublishedModel m;
    m.parameters.width = std::stoi(fields[0]);
    // Base 16 accepts digits with or without a 0x prefix; text that is not a number throws and
    // fails the test.
    m.parameters.poly = static_cast<std::uint32_t>(std::stoul(fields[1], nullptr, 16));
    m.parameters.init = static_cast<std::uint32_t>(std::stoul(fields[2], nullptr, 16));
    m.parameters.reflected = fields[3] == "true";
    m.refout = fields[4] == "true";
    m.parameters.xorout = static_cast<std::uint32_t>(std::stoul(fields[5], nullptr, 16));
    m.check = static_cast<std::uint32_t>(std::stoul(fields[6], nullptr, 16));
    m.name = fields[8];
    if (fields.size() > 10) {
      std::stringstream aliases(fields[10]);
      for (std::string alias; std::getline(aliases, alias, ',');) m.aliases.push_back(alias);
    }
    models.push_back(m);
  }
  return models;
}

std::uint32_t crc_of(const qetool::CrcParameters& p, const std::string& text) {
  qetool::CrcComputation crc(p);
  crc.update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return crc.value();
}

// Equal sizes plus a successful lookup of each published name leave no room for an unpublished
// model, as long as the published names are distinct.
TEST(ToolCrcCatalogue, EveryModelIsPublishedAndGivesItsCheckValue) {
  std::vector<PublishedModel> published = published_models();
  ASSERT_EQ(published.size(), 10u);
  ASSERT_EQ(qetool::crc_catalogue().size(), published.size());
  for (const PublishedModel& m : published) {
    SCOPED_TRACE(m.name);
    // A model reflected in one direction only could not be expressed by the single flag, so the
    // comparison below would mean nothing for it.
    ASSERT_EQ(m.parameters.reflected, m.refout);
    const qetool::CrcModel* model = qetool::find_crc_model(m.name);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->parameters.width, m.parameters.width);
    EXPECT_EQ(model->parameters.poly, m.parameters.poly);
    EXPECT_EQ(model->parameters.init, m.parameters.init);
    EXPECT_EQ(model->parameters.reflected, m.parameters.reflected);
    EXPECT_EQ(model->parameters.xorout, m.parameters.xorout);
    EXPECT_EQ(model->check, m.check);
    // Computed from the published parameters, not the built-in ones, so it tests the computation
    // apart from the table.
    EXPECT_EQ(crc_of(m.parameters, "123456789"), m.check);
    // Compares pointers: an alias must lead to the same catalogue entry, not to one with equal
    // values.
    for (const std::string& alias : m.aliases) EXPECT_EQ(qetool::find_crc_model(alias), model) << alias;
  }
  // Names are matched without regard to case; unknown names find nothing.
  EXPECT_EQ(qetool::find_crc_model("crc-32c"), qetool::find_crc_model("CRC-32/ISCSI"));
  EXPECT_EQ(qetool::find_crc_model("CRC-32/"), nullptr);
  EXPECT_EQ(qetool::find_crc_model(""), nullptr);
}

// Reverses the low `width` bits and drops those above: reflect(0x06, 8) is 0x60.
std::uint32_t reflect(std::uint32_t v, int width) {
  std::uint32_t r = 0;
  for (int i = 0; i < width; ++i) r |= ((v >> i) & 1u) << (width - 1 - i);
  return r;
}

// The catalogue's definition, bit by bit: a register of `width` bits shifted
// towards its top, fed each byte's bits from the top (or, reflected, from the
// bottom), reflected at the end when the output is, then XORed.
std::uint32_t catalogue_crc(const qetool::CrcParameters& p, const std::vector<std::uint8_t>& data) {
  // 64 bits wide so that width 32 works: top << 1 is then 2^32 and the mask 0xFFFFFFFF. In 32 bits
  // the shift would lose the bit.
  const std::uint64_t top = std::uint64_t{1} << (p.width - 1);
  const std::uint64_t mask = (top << 1) - 1;
  std::uint64_t reg = p.init;
  for (std::uint8_t byte : data) {
    // Reversing the byte first lets one loop, which takes bits from the top, serve both
    // directions.
    std::uint8_t in = p.reflected ? static_cast<std::uint8_t>(reflect(byte, 8)) : byte;
    for (int bit = 7; bit >= 0; --bit) {
      // The polynomial is applied when the bit about to leave the register differs from the
      // incoming data bit, so the top must be read before the shift.
      bool feedback = ((reg & top) != 0) != (((in >> bit) & 1) != 0);
      reg = (reg << 1) & mask;
      if (feedback) reg ^= p.poly;
    }
  }
  std::uint32_t out = static_cast<std::uint32_t>(reg);
  // The reflection comes before the XOR; xorout is applied as given, never reflected.
  if (p.reflected) out = reflect(out, p.width);
  return out ^ p.xorout;
}

TEST(ToolCrcCatalogue, ParametersOfAnyWidthMatchTheRegisterDefinition) {
  // A fixed seed makes a failing round repeat on the next run.
  std::mt19937 rng(12);
  for (int round = 0; round < 400; ++round) {
    qetool::CrcParameters p{};
    // rng() % 25 is 0 to 24, giving widths 8 to 32.
    p.width = 8 + static_cast<int>(rng() % 25);
    // Shifting a 32-bit value by 32 is undefined, so the full width has its own case.
    std::uint32_t mask = p.width == 32 ? 0xFFFFFFFFu : (1u << p.width) - 1;
    p.poly = rng() & mask;
    p.init = rng() & mask;  // asymmetric values show a missing reflection
    p.xorout = rng() & mask;
    p.reflected = (rng() & 1) != 0;
    ASSERT_EQ(qetool::crc_parameters_problem(p), "");
    std::vector<std::uint8_t> data(rng() % 300);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    SCOPED_TRACE(testing::Message() << "width " << p.width << " poly " << std::hex << p.poly << " init "
                                    << p.init << " reflected " << p.reflected << " size " << std::dec
                                    << data.size());
    qetool::CrcComputation crc(p);
    // Fed in two pieces, and again after a restart: the same value.
    std::size_t cut = data.empty() ? 0 : rng() % data.size();
    // The cut lies below the size, so the first piece may be empty while the second holds at least
    // one byte, unless there is no data at all and both are empty.
    crc.update(data.data(), cut);
    crc.update(data.data() + cut, data.size() - cut);
    std::uint32_t expected = catalogue_crc(p, data);
    EXPECT_EQ(crc.value(), expected);
    // Must bring back the initial register; state left from the first pass would change the second
    // value.
    crc.restart();
    crc.update(data.data(), data.size());
    EXPECT_EQ(crc.value(), expected);
  }
}

// Each row breaks one limit and must be told by a word of its message. 0x18005, for example, needs
// 17 bits and does not fit width 16.
TEST(ToolCrcCatalogue, RefusesParametersBeyondTheWidth) {
  struct Case {
    qetool::CrcParameters p;
    const char* problem;
  } cases[] = {
      {{7, 0x07, 0, false, 0}, "width"},          {{33, 0x07, 0, false, 0}, "width"},
      {{16, 0x18005, 0, false, 0}, "polynomial"}, {{16, 0x8005, 0x10000, false, 0}, "initial"},
      {{8, 0x07, 0, true, 0x100}, "final"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(qetool::crc_parameters_problem(c.p).find(c.problem), std::string::npos) << c.problem;
  }
  // The largest value of every field at width 32 is still accepted.
  EXPECT_EQ(qetool::crc_parameters_problem({32, 0xFFFFFFFF, 0xFFFFFFFF, false, 0xFFFFFFFF}), "");
}

}  // namespace
