#include "om/options.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <unistd.h>

std::uint8_t opt_a = 0;
std::uint8_t opt_baud = 0;
std::uint8_t opt_continuous = 0;
std::uint8_t opt_d = 0;
std::uint8_t opt_echo_fail = 0;
std::uint8_t opt_E = 0;
std::uint8_t opt_f = 0;
std::uint8_t opt_h = 0;
std::uint8_t opt_i = 0;
std::uint32_t opt_l = 0;
std::uint8_t opt_m = 1;
std::uint8_t opt_M = 0;
std::uint32_t opt_p = 0;
std::uint8_t opt_P = 0;
std::uint8_t opt_q = 0;
std::uint16_t opt_s = 512;
std::uint32_t spi_mode = 0;
std::uint8_t opt_terminal = 0;
std::uint32_t opt_T = 0;

namespace {

// The option letters of the last parse, whatever their values came to.
std::array<bool, 128> given{};

// atol with the variable's width: no error check, a non-number gives 0.
long number(const char* arg) { return arg != nullptr ? atol(arg) : 0; }

void apply(int letter, const char* arg) {
  if (letter > 0 && letter < static_cast<int>(given.size()) && letter != '?') given[static_cast<std::size_t>(letter)] = true;
  switch (letter) {
    case 'a': ++opt_a; break;
    case 'b': if (arg) opt_baud = static_cast<std::uint8_t>(number(arg)); break;
    case 'c': ++opt_continuous; break;
    case 'd': if (arg) opt_d = static_cast<std::uint8_t>(number(arg)); break;
    case 'e': ++opt_echo_fail; break;
    case 'E': if (arg) opt_E = static_cast<std::uint8_t>(number(arg)); break;
    case 'f': opt_f = 1; break;
    case 'h': ++opt_h; break;
    case 'i': ++opt_i; break;
    case 'l': if (arg) opt_l = static_cast<std::uint32_t>(number(arg)); break;
    case 'm': if (arg) opt_m = static_cast<std::uint8_t>(number(arg)); break;
    case 'M': if (arg) opt_M = static_cast<std::uint8_t>(number(arg)); break;
    case 'p': if (arg) opt_p = static_cast<std::uint32_t>(number(arg)); break;
    case 'P': ++opt_P; break;
    case 'q': ++opt_q; break;
    case 's': if (arg) opt_s = static_cast<std::uint16_t>(number(arg)); break;
    case 'S': ++spi_mode; break;
    case 't': ++opt_terminal; break;
    case 'T': if (arg) opt_T = static_cast<std::uint32_t>(number(arg)); break;
    default: break;  // unknown letters and getopt's '?' change nothing
  }
}

}  // namespace

int opt_parse(int argc, char** argv) {
  // The shell passes options after operands ("./om_timer ./timer1 -c"), so the
  // parse must permute whatever POSIXLY_CORRECT says; restore it afterwards.
  const char* posix = getenv("POSIXLY_CORRECT");
  std::string saved = posix != nullptr ? posix : "";
  if (posix != nullptr) unsetenv("POSIXLY_CORRECT");

  const char* letters = opt_string != nullptr ? opt_string : "";
  // A leading '+' or '-' would change getopt's ordering mode; the suite's
  // option strings never start with one, but guard the permutation anyway.
  while (*letters == '+' || *letters == '-') ++letters;

  given.fill(false);
  optind = 0;  // full re-initialisation, so that repeated parses start afresh
  int letter;
  while ((letter = getopt(argc, argv, letters)) != -1) apply(letter, optarg);

  if (posix != nullptr) setenv("POSIXLY_CORRECT", saved.c_str(), 1);
  return optind;
}

bool opt_given(char letter) {
  const auto index = static_cast<unsigned char>(letter);
  return index < given.size() && given[index];
}
