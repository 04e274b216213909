// The install medium, its browser and package recognition.
#include "medium.h"

#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "install.h"
#include "om/command.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/screen.h"

std::uint32_t nfs_mounted = 0;

namespace {

// The page prompt waits 30.72 s (512 ms with -c).
constexpr OsTime kPromptWait = 0x80001e00;
constexpr int kPageSize = 7;
constexpr std::size_t kNameField = 37;

// Text for the panel (at the cursor) or as a terminal line; `line` ends in
// "\n" for the panel's sake only.
void browse_out(const char* text) {
  if (opt_terminal != 0) {
    std::fputs(text, stdout);
    std::fflush(stdout);
  } else {
    scr_puts(text);
  }
}

void fresh_page() {
  if (opt_terminal == 0) {
    scr_clear();
    scr_goto(1, 1);
  }
}

struct Listing {
  std::vector<std::string> names;  // collation order, "." and ".." included
  std::size_t next = 0;
};

bool list_dir(const std::string& dir, Listing& out) {
  dirent** entries = nullptr;
  int n = scandir(dir.c_str(), &entries, nullptr, alphasort);
  if (n < 0) return false;
  out.names.clear();
  out.next = 0;
  for (int i = 0; i < n; ++i) {
    out.names.emplace_back(entries[i]->d_name);
    std::free(entries[i]);
  }
  std::free(entries);
  return true;
}

bool is_directory(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const char* path) {
  struct stat st{};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Shows the prompt and waits for its key.
KeyCode prompt(int count) {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "Press 1 to %d or other for next        ", count);
  if (opt_terminal != 0) {
    std::puts(text.data());
    std::fflush(stdout);
  } else {
    scr_puts(text.data());
  }
  return key_wait(opt_continuous, kPromptWait);
}

struct PackageTarget {
  PackageKind kind;
  const char* opt_path;  // where the archive goes
  int result;
};

constexpr PackageTarget kTargets[] = {
    {PackageKind::lumexo, "/opt/lumexo.zip", 2},
    {PackageKind::control, "/opt/control.zip", 2},
    {PackageKind::suite, "/opt/ombrisca.zip", 3},
    {PackageKind::kro, "/opt/kro.zip", 4},
    {PackageKind::tyx, "/opt/tyx.zip", 5},
};

}  // namespace

PackageKind package_kind(std::string_view path) {
  auto has = [&](std::string_view mark) { return path.find(mark) != std::string_view::npos; };
  if (has("control")) return PackageKind::control;
  if (has("lumexo") || has("31460") || has("k52") || has("K52")) return PackageKind::lumexo;
  if (has("ombrisca")) return PackageKind::suite;
  if (has("kro")) return PackageKind::kro;
  if (has("tyx")) return PackageKind::tyx;
  return PackageKind::none;
}

void browse_line(int number, std::string_view name, bool directory, std::span<char> out) {
  std::array<char, kNameField + 2> field{};
  std::size_t n = 0;
  for (; n < name.size() && n < kNameField; ++n) {
    auto c = static_cast<unsigned char>(name[n]);
    // A name from the medium may hold control bytes that would move the
    // panel's cursor or change its mode.
    field[n] = (c >= 0x20 && c <= 0x7e) ? static_cast<char>(c) : '?';
  }
  field[n++] = directory ? '/' : ' ';
  while (n < kNameField + 1) field[n++] = ' ';
  field[n] = '\0';
  std::snprintf(out.data(), out.size(), "%d)%s", number, field.data());
}

void mount_usb_medium() { cmd_run({"/bin/mount", "/dev/sda1", medium_mount_point}); }

void mount_nfs_medium() {
  if (nfs_mounted == kNfsMountedMark) return;
  nfs_mounted = kNfsMountedMark;
  // The archives of an earlier install must not be taken for this share's.
  glob_t found{};
  if (glob("/opt/*.zip", 0, nullptr, &found) == 0 && found.gl_pathc > 0) {
    std::vector<const char*> argv{"rm", "-rf"};
    for (std::size_t i = 0; i < found.gl_pathc; ++i) argv.push_back(found.gl_pathv[i]);
    cmd_run(std::span<const char* const>(argv.data(), argv.size()));
  }
  globfree(&found);
  std::string share = std::string(nfs_install_server) + nfs_install_export;
  cmd_run({"mount", "-o", "nolock", "-t", "nfs", share.c_str(), "/media/sda1/"});
}

int install_package_file(const char* path) {
  PackageKind kind = package_kind(path);
  const PackageTarget* target = nullptr;
  for (const PackageTarget& t : kTargets)
    if (t.kind == kind) target = &t;
  // Only a file is a package: a directory whose path holds a mark is browsed.
  if (target == nullptr || !is_regular(path)) return 0;

  // The name comes from the medium: it reaches cp as one argument and runs
  // nothing; the path always starts with the browser's directory, never '-'.
  int status = cmd_run({"cp", path, target->opt_path});
  if (status != 0) {
    // The installer would take whatever older archive /opt still holds.
    scr_show(1, 8, "Fail: copy failed, nothing installed");
    key_wait(opt_continuous, kPromptWait);
    return target->result;
  }
  switch (kind) {
    case PackageKind::lumexo:
      install_controller_package(1);
      break;
    case PackageKind::control:
      install_controller_package(2);
      break;
    case PackageKind::suite:
      update_suite_package();
      break;
    case PackageKind::kro:
      install_kro_package();
      break;
    case PackageKind::tyx:
      install_tyx_package();
      break;
    case PackageKind::none:
      break;
  }
  return target->result;
}

int browse_install_dir(const char* start) {
  fresh_page();
  Listing list;
  std::string dir = start;
  if (!list_dir(dir, list)) {
    browse_out("USB device or tovrin dir failed\n");
    return -1;
  }
  // The entry paths under the numbers of the page shown; an empty one is
  // too long for the entry buffer and cannot be picked.
  std::array<std::string, kPageSize + 1> page;
  int count = 0;
  for (;;) {
    int picked = 0;
    while (picked == 0) {
      if (list.next >= list.names.size()) {
        if (count == 0) return 3;
        KeyCode key = prompt(count);
        if (key < '1' || key > '0' + count) return 0;
        picked = key - '0';
        break;
      }
      const std::string& name = list.names[list.next++];
      ++count;
      std::string path = dir + "/" + name;
      bool fits = path.size() <= kEntryPathMax;
      page[static_cast<std::size_t>(count)] = fits ? path : std::string();
      std::array<char, 64> line{};
      browse_line(count, name, fits && is_directory(path), line);
      browse_out(line.data());
      browse_out(opt_terminal != 0 ? "\n" : "\n\r");
      if (count == kPageSize) {
        count = 0;
        KeyCode key = prompt(kPageSize);
        fresh_page();
        if (key >= '1' && key <= '7') {
          picked = key - '0';
        } else if (key == '0') {
          return 1;
        }
      }
    }

    const std::string entry = page[static_cast<std::size_t>(picked)];
    if (entry.empty()) {
      browse_out("path too long\n");
      return -2;
    }
    if (install_package_file(entry.c_str()) != 0) return 1;
    if (!list_dir(entry, list)) {
      browse_out("opendir failed\n");
      return -2;
    }
    dir = entry;
    count = 0;
    fresh_page();
  }
}
