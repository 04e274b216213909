// The version screen: the texts it writes in each mode, byte for byte.
#include "more.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// Each mode runs show_about in a child through run_child and compares the output it captured, byte
// for byte.
TEST(About, TerminalAndPanelTexts) {
  testsupport::ChildResult t = testsupport::run_child([] { show_about(1); });
  // In terminal mode the version line runs on into the first contact line with no newline, and one
  // blank line ends the text.
  EXPECT_EQ(t.out,
            " ATC Ombrisca\n"
            "     0.18  Tovrin Controls\n"
            "Test and Validation\n"
            "Tel  +1 555 0100 ext 2070\n"
            "Fax  +1 555 0101\n"
            "support@tovrin.example\n"
            "\n");

  testsupport::ChildResult p = testsupport::run_child([] { show_about(0); });
  // In panel mode the screen is cleared first, and each cursor sequence gives the row before the
  // column.
  EXPECT_EQ(p.out,
            "\x1b[2J"
            "\x1b[1;9fATC Ombrisca"
            "\x1b[2;14fVersion 0.18"
            "\x1b[4;14f  Tovrin Controls"
            "\x1b[5;11fTest and Validation"
            "\x1b[6;8fTel  +1 555 0100 ext 2070"
            "\x1b[7;13fFax  +1 555 0101"
            "\x1b[8;9fsupport@tovrin.example");
}

}  // namespace
