// The built timezones.tar: its members, and the offsets each zone gives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "tar_members.h"

namespace {

TEST(ClkTimezones, ArchiveHoldsTheFourZonesAtTheTopLevel) {
  std::vector<std::string> names;
  for (const auto& [name, contents] : clktest::tar_members(ZONE_ARCHIVE)) {
    names.push_back(name);
    EXPECT_EQ(contents.substr(0, 4), "TZif") << name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Eastern", "Central", "Mountain", "Pacific"}));
}

TEST(ClkTimezones, EachZoneGivesUsOffsetsInWinterAndSummerAndChangesAtTwoInTheMorning) {
  char dir[] = "/tmp/om_clk_zones.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  struct Zone {
    const char* name;
    int standard_hours;  // west of UTC
  } zones[] = {{"Eastern", 5}, {"Central", 6}, {"Mountain", 7}, {"Pacific", 8}};
  // Every zone in a file of its own, all kept until the end: the C library
  // takes a file with the inode and time of the one it read last for that one.
  for (const Zone& z : zones)
    std::ofstream(std::string(dir) + "/" + z.name, std::ios::binary) << clktest::tar_member(ZONE_ARCHIVE, z.name);
  for (const Zone& z : zones) {
    const std::string path = std::string(dir) + "/" + z.name;
    setenv("TZ", (":" + path).c_str(), 1);
    tzset();
    const long standard = -3600L * z.standard_hours;
    const long daylight = standard + 3600;
    // 2024: daylight time from 10 March to 3 November, 2:00 local.
    const std::time_t spring = 1710050400 + 3600L * (z.standard_hours + 2 - 6);  // 10 Mar 02:00 standard
    const std::time_t autumn = 1730592000 + 3600L * (z.standard_hours + 2 - 1);  // 3 Nov 02:00 daylight
    struct Instant {
      const char* what;
      std::time_t t;
      long offset;
    } instants[] = {
        {"January", 1705320000, standard},
        {"July", 1719835200, daylight},
        {"a second before spring", spring - 1, standard},
        {"spring", spring, daylight},
        {"a second before autumn", autumn - 1, daylight},
        {"autumn", autumn, standard},
    };
    for (const Instant& i : instants) {
      std::tm local{};
      ASSERT_NE(localtime_r(&i.t, &local), nullptr);
      EXPECT_EQ(local.tm_gmtoff, i.offset) << z.name << ", " << i.what;
      EXPECT_EQ(local.tm_isdst, i.offset == daylight ? 1 : 0) << z.name << ", " << i.what;
    }
  }
  unsetenv("TZ");
  tzset();
  for (const Zone& z : zones) unlink((std::string(dir) + "/" + z.name).c_str());
  rmdir(dir);
}

}  // namespace
