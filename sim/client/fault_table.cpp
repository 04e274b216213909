/*
 * Parses the text of a fault table into Row values. find_row walks the table line by line, skips
 * blank lines and '#' comments, and parses every other line with parse_row. It refuses the whole
 * table on the first malformed row or repeated name, so a row is returned only from a table that
 * parses in full. parse_row splits a line into its four '|' fields, reads the board lines and the
 * unescaped argument words, and hands each ';'-separated step to parse_step, which matches the
 * verb against kVerbs. Steps that fit only the panel or only a terminal are checked in parse_row,
 * which already knows the terminal flag because it reads the arguments before the steps.
 */
#include "fault_table.h"

#include <array>
#include <set>

#include "board_protocol.h"

namespace faulttable {
namespace {

// Strips blanks, tabs and carriage returns at both ends, so a line ending in CRLF trims like one
// ending in LF; an all-blank string yields an empty view.
std::string_view trim(std::string_view s) {
  std::size_t start = s.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) return {};
  std::size_t end = s.find_last_not_of(" \t\r");
  return s.substr(start, end - start + 1);
}

// Every separator splits and empty pieces are kept, so "a;;b" gives three parts and an empty
// string gives one empty part; callers count fields and refuse empty board lines or steps on this
// basis.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = s.find(sep);
    // When no separator is left, at is npos and substr takes the rest as the last part.
    parts.push_back(trim(s.substr(0, at)));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// Refuses an empty name and any character outside ASCII letters, digits and '_', so a blank inside
// a name fails.
bool valid_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// One step verb: its word in the table, the kind it makes, and whether an operand is required
// (true) or forbidden (false).
struct Verb {
  std::string_view word;
  StepKind kind;
  bool takes_text;
};

// "do" is the word for a request step; exit counts as taking text because its status is its
// operand.
constexpr std::array<Verb, 10> kVerbs{{
    {"see", StepKind::see, true},
    {"row", StepKind::row, true},
    {"line", StepKind::line, true},
    {"log", StepKind::log, true},
    {"key", StepKind::key, true},
    {"send", StepKind::send, true},
    {"do", StepKind::request, true},
    {"running", StepKind::running, false},
    {"kill", StepKind::kill, false},
    {"exit", StepKind::exit_status, true},
}};

bool parse_step(std::string_view text, Step& step, std::string& error) {
  // The verb runs up to the first blank; the operand is the trimmed remainder, empty when there is
  // no blank.
  std::size_t blank = text.find(' ');
  std::string_view word = text.substr(0, blank);
  std::string_view rest = blank == std::string_view::npos ? std::string_view{} : trim(text.substr(blank + 1));
  for (const Verb& v : kVerbs) {
    if (v.word != word) continue;
    step.kind = v.kind;
    // Equality here means a mismatch either way: an operand is required but missing, or one is
    // given where none is allowed.
    if (v.takes_text == rest.empty()) {
      error = "step \"" + std::string(text) + "\": " + (v.takes_text ? "needs an operand" : "takes none");
      return false;
    }
    const bool on_a_row = v.kind == StepKind::row || v.kind == StepKind::line;
    if (on_a_row || v.kind == StepKind::exit_status) {
      // For row and line the number is the first word of the operand; for exit it is the whole
      // operand, so "exit 1 2" fails as a bad number.
      std::string_view num = on_a_row ? rest.substr(0, rest.find(' ')) : rest;
      long n = 0;
      if (!boardproto::parse_number(num, on_a_row ? 1 : 0, on_a_row ? 16 : 255, n)) {
        error = "step \"" + std::string(text) + "\": bad number";
        return false;
      }
      step.number = static_cast<int>(n);
      if (on_a_row) {
        std::size_t after = rest.find(' ');
        rest = after == std::string_view::npos ? std::string_view{} : trim(rest.substr(after + 1));
        if (rest.empty()) {
          error = "step \"" + std::string(text) + "\": " + std::string(word) + " N TEXT";
          return false;
        }
      } else {
        // An exit step carries only its number, and its text stays empty.
        return true;
      }
    }
    // Only send operands are unescaped, because they are bytes for the terminal; every other text
    // is kept as written, backslashes included.
    if (v.kind == StepKind::send) {
      if (!boardproto::unescape(rest, step.text)) {
        error = "step \"" + std::string(text) + "\": bad escape";
        return false;
      }
    } else {
      step.text = std::string(rest);
    }
    return true;
  }
  error = "unknown step \"" + std::string(word) + "\"";
  return false;
}

}  // namespace

bool parse_row(std::string_view line, Row& row, std::string& error) {
  // Resets row first so that nothing from an earlier parse survives a failure partway through.
  row = Row{};
  std::vector<std::string_view> fields = split(line, '|');
  if (fields.size() != 4) {
    error = "a row has four fields (name | board | program | steps): " + std::string(trim(line));
    return false;
  }
  if (!valid_name(fields[0])) {
    error = "bad row name \"" + std::string(fields[0]) + "\"";
    return false;
  }
  row.name = std::string(fields[0]);
  // From here on, each error is prefixed with the row's name, and returning fail(...) both sets
  // the error and yields false.
  auto fail = [&](const std::string& why) {
    error = row.name + ": " + why;
    return false;
  };
  // An empty board field means no description lines; otherwise no piece may be empty, so "a ; ; b"
  // or a trailing ';' fails.
  if (!fields[1].empty()) {
    for (std::string_view l : split(fields[1], ';')) {
      if (l.empty()) return fail("an empty board line");
      row.board.emplace_back(l);
    }
  }
  // Arguments are split on blanks before unescaping, so a blank inside one must be written "\x20";
  // "-t" both sets terminal and stays in argv.
  for (std::string_view word : boardproto::split_words(fields[2])) {
    std::string arg;
    if (!boardproto::unescape(word, arg)) return fail("bad escape in the program's arguments");
    if (arg == "-t") row.terminal = true;
    row.argv.push_back(std::move(arg));
  }
  if (row.argv.empty()) return fail("no program");
  bool verdict = false;
  // An empty steps field splits into one empty piece and fails as an empty step, so every accepted
  // row has at least one step.
  for (std::string_view s : split(fields[3], ';')) {
    if (s.empty()) return fail("an empty step");
    Step step;
    std::string why;
    if (!parse_step(s, step, why)) return fail(why);
    if ((step.kind == StepKind::row || step.kind == StepKind::line) && row.terminal)
      return fail(std::string(step.kind == StepKind::row ? "row" : "line") + " steps need the panel");
    if (step.kind == StepKind::key && row.terminal) return fail("key steps need the panel (send for a terminal)");
    if (step.kind == StepKind::send && !row.terminal) return fail("send steps need a terminal");
    // Only see, row and line count as a verdict; log, key or exit alone do not.
    if (step.kind == StepKind::see || step.kind == StepKind::row || step.kind == StepKind::line) verdict = true;
    row.steps.push_back(std::move(step));
  }
  if (!verdict) return fail("no see or row step: a fault row expects a verdict");
  return true;
}

// number counts every physical line, comments and blanks included, so an error names the line as
// it stands in the file.
bool find_row(std::string_view table, std::string_view name, Row& row, std::string& error) {
  bool found = false;
  int number = 0;
  std::set<std::string> names;
  // Parsing continues after the named row is found, so a bad or duplicate row anywhere in the
  // table still fails the lookup.
  while (!table.empty()) {
    std::size_t end = table.find('\n');
    std::string_view line = trim(table.substr(0, end));
    table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    Row r;
    std::string why;
    if (!parse_row(line, r, why)) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    if (!names.insert(r.name).second) {
      error = "line " + std::to_string(number) + ": a second row named " + r.name;
      return false;
    }
    if (r.name == name) {
      row = std::move(r);
      found = true;
    }
  }
  // When the name is missing, row is left untouched and only error is set.
  if (!found) error = "no row named " + std::string(name);
  return found;
}

}  // namespace faulttable
