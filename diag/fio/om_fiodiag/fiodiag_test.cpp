// om_fiodiag's shapes and lines.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "fiodiag.h"

namespace {

// A zeroed 64-character buffer leaves room past the 38 characters, so the result is never
// truncated.
std::string inputs_line(std::vector<std::uint8_t> in) {
  std::array<char, 64> buf{};
  fiodiag_inputs_text(in, buf);
  return buf.data();
}

TEST(FiodiagShapes, SerialByTypeAndSpiFixed) {
  struct Case {
    int type;
    const char* label;
    int outputs, inputs;
  };
  // Every known serial type is checked for its label and byte counts; types 3 and 0 below must
  // give null.
  const Case cases[] = {{1, "2070-2A", 8, 8},      {2, "2070-8 FIO", 13, 15}, {219, "T38 FIO", 13, 15},
                        {220, "ATC FWFIO", 13, 15}, {221, "T37 FIO", 13, 15}};
  for (const Case& c : cases) {
    const DiagShape* s = fiodiag_serial_shape(static_cast<std::uint8_t>(c.type));
    ASSERT_NE(s, nullptr) << c.type;
    EXPECT_STREQ(s->label, c.label);
    EXPECT_EQ(s->outputs, c.outputs) << c.type;
    EXPECT_EQ(s->inputs, c.inputs) << c.type;
  }
  EXPECT_EQ(fiodiag_serial_shape(3), nullptr);
  EXPECT_EQ(fiodiag_serial_shape(0), nullptr);
  EXPECT_STREQ(fiodiag_spi_shape().label, "T38 FIO");
  EXPECT_EQ(fiodiag_spi_shape().outputs, 16);
  EXPECT_EQ(fiodiag_spi_shape().inputs, 14);
}

TEST(FiodiagLines, InputsStatusAndOutput) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> in;
    std::string line;
  };
  // Six entries of five characters after "Inputs: " fill exactly 38 characters, so the nine-bit
  // case gets no padding.
  const Case cases[] = {
      {"none", {0, 0, 0}, "Inputs: none" + std::string(26, ' ')},
      {"one", {0x01}, "Inputs:  1-1 " + std::string(25, ' ')},
      {"first six of nine, byte then bit order", {0x80, 0xFF},
       "Inputs:  1-8  2-1  2-2  2-3  2-4  2-5 "},
      {"two-digit bytes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}, "Inputs: 12-2 " + std::string(25, ' ')},
  };
  for (const Case& c : cases) {
    const std::string line = inputs_line(c.in);
    EXPECT_EQ(line, c.line) << c.what;
    EXPECT_EQ(line.size(), 38u) << c.what;
  }
  std::array<char, 64> buf{};
  // 0xA5 is 10100101, so bits 7, 5, 2 and 0 show P, K, M and W.
  fiodiag_status_text(0xA5, buf);
  EXPECT_STREQ(buf.data(), "Module Status: P K  M W");
  fiodiag_status_text(0, buf);
  EXPECT_STREQ(buf.data(), "Module Status:         ");
  // With byte 0 the line reads "none" and the bit is ignored.
  fiodiag_output_text(0, 3, buf);
  EXPECT_STREQ(buf.data(), "Output: none");
  fiodiag_output_text(13, 8, buf);
  EXPECT_STREQ(buf.data(), "Output: 13-8");
}

}  // namespace
