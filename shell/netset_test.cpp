// The hosts file's rewrite and the cut of an accepted entry.
#include "netset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Traces hosts_with_logging_host case by case. Any line containing "tovlogger" anywhere is
// dropped, so "tovlogger-two" goes as well. Kept lines keep their CR and odd blanks byte for byte.
// A last line without its end gets a newline before the appended line. An empty value appends
// nothing, so the old line is simply removed.
TEST(HostsRewrite, DropsEveryLoggingHostLineKeepsTheRestByteForByte) {
  struct Case {
    const char* what;
    std::string hosts;
    std::string value;
    std::string out;
  };
  const Case cases[] = {
      {"appended", "127.0.0.1\tlocalhost\r\n  odd  line \n", "10.0.0.9",
       "127.0.0.1\tlocalhost\r\n  odd  line \n10.0.0.9 tovlogger\n"},
      {"every holder dropped", "a tovlogger\n1.2.3.4\tx\nb tovlogger-two\n", "10.0.0.9",
       "1.2.3.4\tx\n10.0.0.9 tovlogger\n"},
      {"last line without its end", "1.2.3.4 x", "10.0.0.9", "1.2.3.4 x\n10.0.0.9 tovlogger\n"},
      {"empty file", "", "10.0.0.9", "10.0.0.9 tovlogger\n"},
      {"text is text", "x\n", "$(reboot);`halt`", "x\n$(reboot);`halt` tovlogger\n"},
      {"no value, no line", "1.2.3.4 tovlogger\nx\n", "", "x\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(hosts_with_logging_host(c.hosts, c.value), c.out) << c.what;
}

TEST(CutFirstWord, KeepsLeadingBlanksAndEndsBeforeTheNextBlank) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"0             10.20.70.5", "0"},
                        {"     110.20.70.5", "     110.20.70.5"},
                        {"    ", "    "},
                        {"", ""},
                        {"10.1.2.3", "10.1.2.3"}};
  for (const Case& c : cases) {
    char text[kEditText] = {};
    std::snprintf(text, sizeof text, "%s", c.in);
    cut_first_word(text);
    EXPECT_STREQ(text, c.out) << "[" << c.in << "]";
  }
}

}  // namespace
