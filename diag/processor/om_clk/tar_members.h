// Test helper: the regular-file members of a tar archive (ustar headers;
// extended pax headers are skipped), in archive order.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace clktest {

using TarMember = std::pair<std::string, std::string>;  // name, contents

inline std::vector<TarMember> tar_members(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  const std::string tar = all.str();
  std::vector<TarMember> out;
  std::size_t at = 0;
  while (at + 512 <= tar.size() && tar[at] != '\0') {
    const std::string header = tar.substr(at, 512);
    const std::string name = header.substr(0, header.find('\0'));
    const std::size_t size = std::stoul(header.substr(124, 12), nullptr, 8);
    const char type = header[156];
    if (type == '0' || type == '\0') out.emplace_back(name, tar.substr(at + 512, size));
    at += 512 + (size + 511) / 512 * 512;
  }
  return out;
}

inline std::string tar_member(const std::string& path, const std::string& name) {
  for (auto& [n, contents] : tar_members(path))
    if (n == name) return contents;
  return {};
}

}  // namespace clktest
