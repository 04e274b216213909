// Key-value files and the route table: a file of the input's making in a
// scratch directory of this target's own, read with cfg_get_line and
// changed in place with cfg_set and cfg_replace_line; the same bytes read as
// /proc/net/route text by route_default_gateway.
//
// Input: the key, a line break, the value (or replacement text), a line
// break, then the file's bytes.
//
// Besides the sanitizers' checks, a change must stay within the key's line
// and after it: every line before the one where the key first occurs keeps
// its bytes, and a replacement keeps the file's length.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "om/nethelp.h"
#include "test_support.h"

const char* opt_string = "";
char prog_name[32] = "cfg_file_fuzz";

namespace {

// Where the line holding the first occurrence of key starts (the file's
// length when key does not occur).
std::size_t first_key_line(std::string_view file, std::string_view key) {
  std::size_t at = file.find(key);
  if (at == std::string_view::npos) return file.size();
  std::size_t line_break = file.rfind('\n', at == 0 ? 0 : at - 1);
  if (at == 0 || line_break == std::string_view::npos) return 0;
  return line_break + 1;
}

void expect_lines_before_kept(const std::string& before, const std::string& after, std::string_view key,
                              const char* what) {
  const std::size_t kept = first_key_line(before, key);
  if (after.size() < kept || after.compare(0, kept, before, 0, kept) != 0) {
    std::fprintf(stderr, "%s changed a line before the key's line\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts = fuzzsupport::split(fuzzsupport::as_text(data, size), '\n', 3);
  if (parts.size() < 3) return 0;
  const std::string& key = parts[0];
  const std::string& value = parts[1];
  const std::string& file = parts[2];
  // The keys and values are texts: a zero byte ends them.
  const char* key_text = key.c_str();
  const char* value_text = value.c_str();

  std::vector<char> table_bytes(file.begin(), file.end());
  if (!table_bytes.empty()) {
    if (FILE* table = fmemopen(table_bytes.data(), table_bytes.size(), "r")) {
      // Exactly the callers' smallest buffer.
      auto gateway = std::make_unique<char[]>(16);
      route_default_gateway(table, gateway.get());
      std::fclose(table);
    }
  }

  static testsupport::TempDir dir;
  const std::string path = dir.file("file", file);
  std::array<char, 32> line{};
  cfg_get_line(path.c_str(), key_text, line.data());

  std::string_view key_view = key_text;
  if (cfg_replace_line(path.c_str(), key_text, value_text) == 0) {
    const std::string after = testsupport::read_file(path);
    expect_lines_before_kept(file, after, key_view, "cfg_replace_line");
    if (after.size() != file.size()) {
      std::fprintf(stderr, "cfg_replace_line changed the file's length\n");
      std::abort();
    }
  }

  dir.file("file", file);
  if (cfg_set(path.c_str(), key_text, value_text) == 0)
    expect_lines_before_kept(file, testsupport::read_file(path), key_view, "cfg_set");
  return 0;
}
