// The control socket's line protocol, shared by boardsim and the client
// library: one request line, then one reply line "ok ..." or "err ...", a
// multi-line reply being "ok N" followed by N lines.
//
// Text and data travel escaped so that any byte fits on a line: a backslash
// becomes "\\", a byte below 0x20 or above 0x7e becomes "\xHH"; every other
// byte, the blank included, stands for itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace boardproto {

// Environment variable that names the control socket inside the board.
inline constexpr const char* kControlEnv = "BOARDSIM_CONTROL";
inline constexpr const char* kControlPath = "/run/boardsim/control";

inline std::string escape(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b > 0x7e) {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// False when the text holds a malformed escape.
inline bool unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      i += 1;
      continue;
    }
    if (i + 3 < text.size() && text[i + 1] == 'x') {
      int hi = hex_value(text[i + 2]);
      int lo = hex_value(text[i + 3]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 3;
      continue;
    }
    return false;
  }
  return true;
}

// Splits off the first blank-separated word of line; the rest (after one
// blank) stays in line.
inline std::string_view next_word(std::string_view& line) {
  std::size_t end = line.find(' ');
  std::string_view word = line.substr(0, end);
  line = end == std::string_view::npos ? std::string_view{} : line.substr(end + 1);
  return word;
}

// The blank- or tab-separated words of a line.
inline std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    std::size_t end = line.find_first_of(" \t");
    words.push_back(line.substr(0, end));
    line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
  }
  return words;
}

// A whole number in decimal or, after "0x", in hexadecimal (never octal:
// "010" is ten), optionally negative, within [min, max]. The one number
// parser of descriptions and requests, so that both take the same forms.
inline bool parse_number(std::string_view text, long min, long max, long& value) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 16) return false;
  long v = 0;
  for (char ch : text) {
    int d = hex_value(ch);
    if (d < 0 || d >= base) return false;
    v = v * base + d;
  }
  if (negative) v = -v;
  if (v < min || v > max) return false;
  value = v;
  return true;
}

// One argument vector as a line: each argument escaped, blanks escaped too
// so that the blank separates arguments.
inline std::string encode_argv(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i) line += ' ';
    std::string e = escape(argv[i]);
    for (char c : e) {
      if (c == ' ')
        line += "\\x20";
      else
        line += c;
    }
    if (argv[i].empty()) line += "\\x";  // placeholder, see decode_argv
  }
  return line;
}

inline std::vector<std::string> decode_argv(std::string_view line) {
  std::vector<std::string> argv;
  while (!line.empty()) {
    std::string_view word = next_word(line);
    std::string arg;
    if (word == "\\x")
      arg.clear();
    else
      unescape(word, arg);
    argv.push_back(arg);
  }
  return argv;
}

}  // namespace boardproto
