// Package recognition, the browser's lines and its paging, on scratch
// directories in terminal mode (no package is ever installed here: the
// scratch trees hold no package marks where a file is picked).
#include "medium.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include "om/options.h"
#include "test_support.h"

namespace {

TEST(PackageKind, MarksInRecognitionOrder) {
  struct Case {
    const char* path;
    PackageKind kind;
  } cases[] = {
      {"/media/sda1/tovrin/control.zip", PackageKind::control},
      {"/media/sda1/tovrin/lumexo.zip", PackageKind::lumexo},
      {"/media/sda1/tovrin/app31460.zip", PackageKind::lumexo},
      {"/media/sda1/tovrin/k52.zip", PackageKind::lumexo},
      {"/media/sda1/tovrin/K52_r3.zip", PackageKind::lumexo},
      {"/media/sda1/tovrin/ombrisca.zip", PackageKind::suite},
      {"/media/sda1/tovrin/kro.zip", PackageKind::kro},
      {"/media/sda1/tovrin/tyx.zip", PackageKind::tyx},
      {"/media/sda1/tovrin/readme.txt", PackageKind::none},
      {"/media/sda1/tovrin/backup_control_v2.zip", PackageKind::control},
      {"/media/sda1/tovrin/kro_lumexo.zip", PackageKind::lumexo},
      {"/media/sda1/tovrin/ombrisca_kro.zip", PackageKind::suite},
      {"/media/sda1/tovrin/kro/anything.zip", PackageKind::kro},  // the directory part counts
      {"/media/sda1/tovrin/control/tyx.zip", PackageKind::control},
      {"/media/sda1/tovrin/CONTROL.zip", PackageKind::none},      // marks are case-sensitive
  };
  for (const Case& c : cases) EXPECT_EQ(package_kind(c.path), c.kind) << c.path;
}

TEST(BrowseLine, NameFieldWidthMarkerAndUnprintableBytes) {
  struct Case {
    const char* what;
    std::string name;
    bool directory;
    std::string line;
  } cases[] = {
      {"short file", "kro.zip", false, "1)kro.zip" + std::string(31, ' ')},
      {"short directory", "tovrin", true, "1)tovrin/" + std::string(31, ' ')},
      {"40 characters cut to 37", std::string(40, 'a'), false, "1)" + std::string(37, 'a') + " "},
      {"37 characters exactly, directory", std::string(37, 'b'), true, "1)" + std::string(37, 'b') + "/"},
      {"escape and DEL shown as ?", "a\x1b[2Jb\x7f", false, "1)a?[2Jb?" + std::string(31, ' ')},
      {"high bytes shown as ?", "\xc3\xa9t\xc3\xa9", false, "1)??t??" + std::string(33, ' ')},
  };
  for (const Case& c : cases) {
    std::array<char, 64> out{};
    browse_line(1, c.name, c.directory, out);
    EXPECT_EQ(std::string(out.data()), c.line) << c.what;
    EXPECT_EQ(std::string(out.data()).size(), 40u) << c.what;
  }
}

struct Browse {
  int result = 99;
  std::string out;
};

// The browser in terminal mode; each key of `keys` is typed once the next
// prompt shows, then the input stays quiet (time-outs of 512 ms).
Browse browse(const std::string& start, const std::string& keys) {
  std::string out;
  testsupport::ChildResult r = testsupport::run_child_on_pty(
      [&] {
        opt_terminal = 1;
        opt_continuous = 1;
        int result = browse_install_dir(start.c_str());
        std::fflush(stdout);
        testsupport::report("result=%d\n", result);
        _exit(0);
      },
      [&](int master) {
        std::size_t prompts = 0;
        for (char key : keys) {
          // Wait for one more prompt than the keys typed so far.
          for (;;) {
            std::size_t seen = 0, at = 0;
            while ((at = out.find("or other for next", at)) != std::string::npos) ++seen, ++at;
            if (seen > prompts) break;
            std::string more = testsupport::read_until(master, "or other for next", 10000);
            if (more.empty()) return;
            out += more;
          }
          ++prompts;
          testsupport::write_all(master, std::string_view(&key, 1));
        }
        out += testsupport::read_until_quiet(master, 1500, 20000);
      });
  Browse b;
  b.out = out;
  std::size_t at = r.err.rfind("result=");
  if (at != std::string::npos) b.result = std::stoi(r.err.substr(at + 7));
  return b;
}

// n plain files that are no package, with the given names.
void files(testsupport::TempDir& dir, std::initializer_list<const char*> names) {
  for (const char* n : names) dir.file(n, "x");
}

TEST(Browser, PagesKeysAndResults) {
  testsupport::TempDir full;  // ".", ".." and five files: exactly one page
  files(full, {"a1", "a2", "a3", "a4", "a5"});
  testsupport::TempDir short_dir;  // ".", ".." and one file
  files(short_dir, {"b1"});
  testsupport::TempDir two_pages;  // nine entries
  files(two_pages, {"c1", "c2", "c3", "c4", "c5", "c6", "c7"});

  struct Case {
    const char* what;
    std::string start;
    std::string keys;
    int result;
    const char* shown;  // in the output
  } cases[] = {
      {"no start directory", full.path + "/none", "", -1, "USB device or tovrin dir failed"},
      {"a full page, then another key: the list ended", full.path, "x", 3, "Press 1 to 7 or other for next"},
      {"a full page, then a time-out", full.path, "", 3, "7)a5"},
      {"0 on a full page", full.path, "0", 1, "Press 1 to 7"},
      {"a last page of 3: key 4 ends it", short_dir.path, "4", 0, "Press 1 to 3 or other for next"},
      {"a last page of 3: key 7 ends it", short_dir.path, "7", 0, "3)b1"},
      {"second page numbered from 1", two_pages.path, "x9", 0, "2)c7"},
      {"a plain file that is no package", short_dir.path, "3", -2, "opendir failed"},
  };
  for (const Case& c : cases) {
    Browse b = browse(c.start, c.keys);
    EXPECT_EQ(b.result, c.result) << c.what << "\n" << b.out;
    EXPECT_NE(b.out.find(c.shown), std::string::npos) << c.what << "\n" << b.out;
  }
}

TEST(Browser, EntersDirectoriesAndRefusesOverlongPaths) {
  testsupport::TempDir top;
  // A directory whose name holds a package mark is a directory all the same.
  ASSERT_EQ(mkdir(top.file("control").c_str(), 0755), 0);
  std::string inner = top.file("control") + "/inner.txt";
  FILE* f = fopen(inner.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);

  // Entries: ".", "..", "control/": pick 3, then the directory's own page.
  Browse b = browse(top.path, "3x");
  EXPECT_EQ(b.result, 0) << b.out;
  EXPECT_NE(b.out.find("3)control/"), std::string::npos) << b.out;
  EXPECT_NE(b.out.find("3)inner.txt"), std::string::npos) << b.out;

  // ".." goes up a level: the start directory's entries come back.
  b = browse(top.path, "32x");
  EXPECT_EQ(b.result, 0) << b.out;
  EXPECT_NE(b.out.rfind("3)control/"), b.out.find("3)control/")) << b.out;

  // A name whose path would not fit the entry buffer is shown but not taken.
  testsupport::TempDir deep;
  std::string name(std::max<int>(1, 150 - static_cast<int>(deep.path.size())), 'n');
  deep.file(name, "x");
  b = browse(deep.path, "3");
  EXPECT_EQ(b.result, -2) << b.out;
  EXPECT_NE(b.out.find("path too long"), std::string::npos) << b.out;
}

}  // namespace
