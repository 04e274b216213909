// Network helpers (route table, interfaces file text), key-value files and
// the hex dump.
#include "om/nethelp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>
#include <csignal>
#include <sys/resource.h>

#include "test_support.h"

namespace {

using testsupport::run_child;
using testsupport::TempDir;

// --- route table -----------------------------------------------------------------

// A line as the kernel of this processor writes /proc/net/route: each address
// is the network-order word printed as this processor reads it.
std::string route_line(const char* iface, const char* destination, const char* gateway,
                       const char* mask, unsigned flags) {
  std::array<char, 160> fields{};
  snprintf(fields.data(), fields.size(), "%s\t%08X\t%08X\t%04X\t%d\t%u\t%d\t%08X\t%d\t%u\t%u",
           iface, inet_addr(destination), inet_addr(gateway), flags, 0, 0u, 0, inet_addr(mask), 0,
           0u, 0u);
  std::array<char, 256> line{};
  // Each line is padded with blanks to 127 characters before its line break, like the kernel's
  // fixed-width lines. The trailing "\n" in route_default_gateway's fscanf format skips that
  // padding along with the break.
  snprintf(line.data(), line.size(), "%-127s\n", fields.data());
  return line.data();
}

// route_default_gateway never parses this line; it only skips everything up to the first line
// break.
std::string route_header() {
  std::array<char, 160> line{};
  snprintf(line.data(), line.size(), "%-127s\n",
           "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT");
  return line.data();
}

// The buffer is filled with '#' so that a missing terminator or unwritten text would show in the
// result. An empty table goes in as a null stream, the case route_default_gateway treats as having
// no table. fmemopen reads from a local copy because it takes a writable buffer.
std::string gateway_of(const std::string& table) {
  std::array<char, 32> gateway{};
  gateway.fill('#');
  std::string copy = table;
  FILE* f = copy.empty() ? nullptr : fmemopen(copy.data(), copy.size(), "r");
  route_default_gateway(f, gateway.data());
  if (f != nullptr) fclose(f);
  return gateway.data();
}

struct RouteCase {
  const char* name;
  std::string table;
  const char* gateway;
};

// Makes gtest show a failing case by its name instead of its bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class RouteTable : public testing::TestWithParam<RouteCase> {};

TEST_P(RouteTable, DefaultGatewayText) { EXPECT_EQ(gateway_of(GetParam().table), GetParam().gateway); }

// Routes whose gateway is zero are skipped, and the first nonzero gateway is taken whatever its
// interface. Without a header line break, or when a line does not yield all eleven fields, the
// default gateway text stays. AllOctetsHigh checks that octets above 127 print as unsigned
// numbers.
const RouteCase route_cases[] = {
    {"OnlyGatewayZero",
     route_header() + route_line("eth0", "10.20.70.0", "0.0.0.0", "255.255.255.0", 1),
     "10.20.70.1"},
    {"OnlyGatewayOnEth1",
     route_header() + route_line("eth0", "10.20.70.0", "0.0.0.0", "255.255.255.0", 1) +
         route_line("eth1", "0.0.0.0", "192.168.7.1", "0.0.0.0", 3) +
         route_line("eth1", "192.168.7.0", "0.0.0.0", "255.255.255.0", 1),
     "192.168.7.1"},
    {"FirstGatewayWins",
     route_header() + route_line("eth0", "0.0.0.0", "10.20.70.254", "0.0.0.0", 3) +
         route_line("eth1", "0.0.0.0", "192.168.7.1", "0.0.0.0", 3),
     "10.20.70.254"},
    {"HeaderOnly", route_header(), "10.20.70.1"},
    {"NoHeader", "Iface\tDestination", "10.20.70.1"},
    {"NoTable", "", "10.20.70.1"},
    {"ParsingStopsAtAMalformedLine",
     route_header() + "eth0 garbage\n" + route_line("eth1", "0.0.0.0", "192.168.7.1", "0.0.0.0", 3),
     "10.20.70.1"},
    // The same route as each byte order's kernel prints it.
    {"KernelTextOfThisByteOrder",
     "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n" +
         std::string(std::endian::native == std::endian::big
                         ? "eth0\t00000000\tC0A80701\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                         : "eth0\t00000000\t0107A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"),
     "192.168.7.1"},
    {"AllOctetsHigh",
     route_header() + route_line("eth0", "0.0.0.0", "255.254.253.252", "0.0.0.0", 3),
     "255.254.253.252"},
};

// Each case's name becomes the test's name, so names must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RouteTable, testing::ValuesIn(route_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// No interface of this name exists, so each interface request fails.
TEST(InterfaceQueries, UnknownInterfaceCannotBeAsked) {
  EXPECT_EQ(if_link_up("om-none0"), -1);
  std::array<char, 32> address{}, netmask{}, gateway{};
  EXPECT_EQ(if_get_addr("om-none0", address.data(), netmask.data(), gateway.data()), -1);
  // if_get_addr writes the route table's gateway (or the default) before its first interface
  // request, so the gateway is a dotted quad even though the call returns -1.
  unsigned a, b, c, d;
  EXPECT_EQ(sscanf(gateway.data(), "%u.%u.%u.%u", &a, &b, &c, &d), 4) << "gateway filled anyway";
}

// --- typed addresses ---------------------------------------------------------------

TEST(NetParseAddress, FourDecimalOctetsAndNothingElse) {
  struct Case {
    const char* what;
    std::string_view text;
    bool ok;
    std::array<std::uint8_t, 4> octets;  // when ok
    const char* normal;                  // when ok: the text formatted back
  };
  // Every octet is read as decimal, with up to three digits, so leading zeros never mean octal.
  // Any character other than a digit or one of the three dots rejects the text, including a
  // trailing zero byte inside the view.
  const Case cases[] = {
      {"plain", "10.20.70.1", true, {10, 20, 70, 1}, "10.20.70.1"},
      {"zero-padded octets are decimal", "010.020.070.010", true, {10, 20, 70, 10}, "10.20.70.10"},
      {"octal-looking digits", "017.008.009.077", true, {17, 8, 9, 77}, "17.8.9.77"},
      {"padded to the window's zeros", "000.000.000.000", true, {0, 0, 0, 0}, "0.0.0.0"},
      {"the largest octets", "255.255.255.255", true, {255, 255, 255, 255}, "255.255.255.255"},
      {"high octets keep their order", "192.168.001.009", true, {192, 168, 1, 9}, "192.168.1.9"},
      {"one octet", "0", false, {}, nullptr},
      {"three octets", "1.2.3", false, {}, nullptr},
      {"five octets", "1.2.3.4.5", false, {}, nullptr},
      {"a trailing dot", "1.2.3.4.", false, {}, nullptr},
      {"a leading dot", ".1.2.3.4", false, {}, nullptr},
      {"an empty octet", "1..2.3", false, {}, nullptr},
      {"256", "256.1.1.1", false, {}, nullptr},
      {"999 in the last octet", "1.1.1.999", false, {}, nullptr},
      {"four digits, even zero-padded", "0001.2.3.4", false, {}, nullptr},
      {"a blank inside", "10.20. 70.1", false, {}, nullptr},
      {"a blank after", "1.2.3.4 ", false, {}, nullptr},
      {"a blank before", " 1.2.3.4", false, {}, nullptr},
      {"blanks only", "               ", false, {}, nullptr},
      {"empty", "", false, {}, nullptr},
      {"hexadecimal", "0x0a.1.2.3", false, {}, nullptr},
      {"a sign", "+1.2.3.4", false, {}, nullptr},
      {"one number for the whole address", "167772161", false, {}, nullptr},
      {"letters", "a.b.c.d", false, {}, nullptr},
      {"a zero byte inside", std::string_view("1.2.3.4\0", 9), false, {}, nullptr},
  };
  for (const Case& c : cases) {
    // net_parse_address copies the octets only after every check has passed, so this pattern must
    // survive each rejected text.
    std::uint32_t address = 0x5a5a5a5a;
    EXPECT_EQ(net_parse_address(c.text, &address), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(address, 0x5a5a5a5au) << c.what << ": untouched";
      continue;
    }
    std::array<std::uint8_t, 4> got{};
    // Comparing the bytes as they lie in memory checks network order on either byte order.
    std::memcpy(got.data(), &address, got.size());
    EXPECT_EQ(got, c.octets) << c.what << ": network order, first octet first in memory";
    // The normal text is what goes to inet_addr, because inet_addr would read a padded octet such
    // as 010 as octal and reject 008.
    EXPECT_EQ(address, inet_addr(c.normal)) << c.what;
    std::array<char, 16> normal{};
    // The std::array converts to the fixed-size span of 16 characters that net_format_address
    // takes.
    net_format_address(address, normal);
    EXPECT_STREQ(normal.data(), c.normal) << c.what;
  }
}

// --- interfaces file text -----------------------------------------------------------

IntfAddrs addrs(const char* address, const char* netmask, const char* gateway) {
  // snprintf cuts a value to its field's size minus one and always terminates it, like the values
  // if_get_addr would leave.
  IntfAddrs a{};
  snprintf(a.address.data(), a.address.size(), "%s", address);
  snprintf(a.netmask.data(), a.netmask.size(), "%s", netmask);
  snprintf(a.gateway.data(), a.gateway.size(), "%s", gateway);
  return a;
}

// Every file intf_format writes starts with these bytes, whatever interface name it is given.
const std::string file_head = "auto lo\niface lo inet loopback\nauto eth0\niface eth0 inet static\n";
const std::string closing(intf_closing_line);

// Matches print_line's layout: two blanks, the keyword, four blanks, the value. The eth1 stanza
// for name eth1 has no gateway line, so callers leave the gateway out there.
std::string lines(const char* address, const char* netmask, const char* gateway = nullptr) {
  std::string text = std::string("  address    ") + address + "\n  netmask    " + netmask + "\n";
  if (gateway != nullptr) text += std::string("  gateway    ") + gateway + "\n";
  return text;
}

const std::string eth1_head = "auto eth1\niface eth1 inet static\n";

struct IntfCase {
  const char* name;
  const char* iface;
  const char* address;
  const char* netmask;
  const char* gateway;
  bool eth0_live;
  bool eth1_live;
  std::string file;
};

void PrintTo(const IntfCase& c, std::ostream* os) { *os << c.name; }

// These stand in for what if_get_addr found on the running interfaces. Both share one gateway
// because if_get_addr takes it from the first gateway route, whatever interface is asked.
const IntfAddrs eth0_live = addrs("172.16.4.20", "255.255.0.0", "172.16.0.1");
const IntfAddrs eth1_live = addrs("192.168.7.20", "255.255.255.0", "172.16.0.1");

class IntfText : public testing::TestWithParam<IntfCase> {};

TEST_P(IntfText, ExactBytes) {
  const IntfCase& c = GetParam();
  char* text = nullptr;
  std::size_t size = 0;
  // open_memstream collects everything intf_format writes. text and size are valid only after
  // fclose, and the buffer must be freed.
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  intf_format(out, c.iface, c.address, c.netmask, c.gateway, c.eth0_live ? &eth0_live : nullptr,
              c.eth1_live ? &eth1_live : nullptr);
  fclose(out);
  std::string got(text, size);
  free(text);
  EXPECT_EQ(got, c.file);
}

// Arguments override eth0's values only when the name is eth0, and a null argument keeps the live
// or default value. The eth1 stanza appears for name eth0 only when eth1 is live, and for name
// eth1 it always carries the given address and netmask. Any other name leaves just the eth0 stanza
// from live or default values. Eth0ArgumentCutAt25 shows copy_field keeping 25 characters.
const IntfCase intf_cases[] = {
    {"Eth0AddressOnlyNothingConfigured", "eth0", "10.1.2.3", nullptr, nullptr, false, false,
     file_head + lines("10.1.2.3", "255.255.255.0", "10.20.70.1") + closing},
    {"Eth0AllGivenReplaceLiveValues", "eth0", "10.1.2.3", "255.0.0.0", "10.0.0.1", true, false,
     file_head + lines("10.1.2.3", "255.0.0.0", "10.0.0.1") + closing},
    {"Eth0NoneGivenKeepsLiveValues", "eth0", nullptr, nullptr, nullptr, true, false,
     file_head + lines("172.16.4.20", "255.255.0.0", "172.16.0.1") + closing},
    {"Eth0WithEth1Configured", "eth0", nullptr, "255.255.255.128", nullptr, true, true,
     file_head + lines("172.16.4.20", "255.255.255.128", "172.16.0.1") + eth1_head +
         lines("192.168.7.20", "255.255.255.0", "172.16.0.1") + closing},
    {"Eth0ArgumentCutAt25", "eth0", "0123456789012345678901234567890", nullptr, nullptr, false,
     false, file_head + lines("0123456789012345678901234", "255.255.255.0", "10.20.70.1") + closing},
    {"Eth1StanzaWithoutGateway", "eth1", "192.168.9.9", "255.255.255.0", "192.168.9.1", true,
     false,
     file_head + lines("172.16.4.20", "255.255.0.0", "172.16.0.1") + eth1_head +
         lines("192.168.9.9", "255.255.255.0") + closing},
    {"Eth1WithEth0Unconfigured", "eth1", "192.168.9.9", "255.255.255.0", nullptr, false, false,
     file_head + lines("10.20.70.10", "255.255.255.0", "10.20.70.1") + eth1_head +
         lines("192.168.9.9", "255.255.255.0") + closing},
    {"OtherNameOnlyEth0", "eth2", "1.1.1.1", "255.0.0.0", "1.1.1.2", true, false,
     file_head + lines("172.16.4.20", "255.255.0.0", "172.16.0.1") + closing},
};

INSTANTIATE_TEST_SUITE_P(Cases, IntfText, testing::ValuesIn(intf_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// intf_format writes intf_closing_line by its size, so these bytes end every interfaces file and
// each case above depends on them.
TEST(IntfText, ClosingLineIsTheUpCommand) {
  EXPECT_EQ(closing.size(), 113u);
  EXPECT_EQ(closing,
            "\n\n  up arping -q -A -c 1 -I $IFACE `ifconfig $IFACE | awk -F: '/inet addr:/ { print "
            "$2 }' | awk '{ print $1 }'`\n\n");
}

// --- key-value files ---------------------------------------------------------------------

std::string contents(const std::string& path) { return testsupport::read_file(path); }

const char* const hosts_file = "127.0.0.1 localhost\n10.0.0.9 tovlogger\n10.0.0.5 timeserver\n";

// cfg_get_line zeroes 32 bytes before copying the line, so comparing the whole array also checks
// the zero fill after the text. The second call shows that the key matches anywhere in a line, not
// just as a word.
TEST(CfgGetLine, FindsTheFirstLineHoldingTheKey) {
  TempDir dir;
  auto path = dir.file("hosts", hosts_file);
  std::array<char, 32> line;
  line.fill('#');
  EXPECT_EQ(cfg_get_line(path.c_str(), "tovlogger", line.data()), 0);
  std::array<char, 32> want{};
  std::memcpy(want.data(), "10.0.0.9 tovlogger\n", 19);
  EXPECT_EQ(line, want);
  EXPECT_EQ(cfg_get_line(path.c_str(), "0.9", line.data()), 0);
  EXPECT_STREQ(line.data(), "10.0.0.9 tovlogger\n");
}

// The line holds 43 characters with its break; 30 are kept and bytes 30 and 31 stay zero.
TEST(CfgGetLine, KeepsThirtyCharactersOfALongLine) {
  TempDir dir;
  auto path = dir.file("long", "x\nkey=0123456789012345678901234567890123456789\n");
  std::array<char, 32> line;
  line.fill('#');
  EXPECT_EQ(cfg_get_line(path.c_str(), "key", line.data()), 0);
  EXPECT_EQ(std::string(line.data(), 32), std::string("key=01234567890123456789012345") + '\0' + '\0');
}

TEST(CfgGetLine, NotFoundCases) {
  TempDir dir;
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {hosts_file, "nfsserver"},
      {"first\nsecond tovlogger", "tovlogger"},  // unterminated last line is not searched
      {"", "tovlogger"},
  };
  for (const auto& c : cases) {
    auto path = dir.file("f", c.text);
    std::array<char, 32> line;
    line.fill('#');
    EXPECT_EQ(cfg_get_line(path.c_str(), c.key, line.data()), 1) << c.text;
    // The buffer is cleared only once a line is found, so a miss leaves it as it was.
    EXPECT_EQ(line[0], '#') << "line buffer untouched";
  }
}

// open_existing checks the file with stat first and opens only in modes that never create, so
// nothing appears.
TEST(CfgFiles, MissingFileIsMinusOneAndNotCreated) {
  TempDir dir;
  std::string path = dir.path + "/none";
  std::array<char, 32> line{};
  EXPECT_EQ(cfg_get_line(path.c_str(), "k", line.data()), -1);
  EXPECT_EQ(cfg_set(path.c_str(), "k", "v"), -1);
  EXPECT_EQ(cfg_replace_line(path.c_str(), "k", "t"), -1);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Reading a directory fails at the first fgets, so cfg_get_line reports not found. cfg_set and
// cfg_replace_line open it for update, which fails, so they return -1.
TEST(CfgFiles, UnreadableFileEndsTheSearch) {
  TempDir dir;  // a directory opens for reading but every read fails
  std::array<char, 32> line{};
  EXPECT_EQ(cfg_get_line(dir.path.c_str(), "k", line.data()), 1);
  EXPECT_EQ(cfg_set(dir.path.c_str(), "k", "v"), -1);
  EXPECT_EQ(cfg_replace_line(dir.path.c_str(), "k", "t"), -1);
}

// The limit applies only in the child, and the file is written before it starts. SIGXFSZ is
// ignored so that a write past the limit returns an error instead of ending the child. The
// buffered change then fails when fclose flushes it, so the file's bytes stay as they were. Exit
// code 3 means the limit could not be set, and 1 means the failure went unreported.
TEST(CfgFiles, FailedWriteIsReported) {
  // A file-size limit below the key's line makes every write of the change
  // fail, as a full file system would.
  struct Case {
    const char* what;
    int (*change)(const char* path);
  } cases[] = {
      {"cfg_set, key found", [](const char* p) { return cfg_set(p, "tovlogger", "10.0.0.7"); }},
      {"cfg_set, key not found", [](const char* p) { return cfg_set(p, "nfsserver", "10.0.0.3"); }},
      {"cfg_replace_line", [](const char* p) { return cfg_replace_line(p, "tovlogger", "x"); }},
  };
  TempDir dir;
  for (const Case& c : cases) {
    auto path = dir.file("hosts", hosts_file);
    testsupport::ChildResult r = run_child([&] {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{4, 4};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      _exit(c.change(path.c_str()) == -1 ? 0 : 1);
    });
    EXPECT_TRUE(r.exited) << c.what;
    EXPECT_EQ(r.code, 0) << c.what << ": the failed write was reported as done";
    EXPECT_EQ(contents(path), hosts_file) << c.what;
  }
}

struct SetCase {
  const char* name;
  std::string before;
  const char* key;
  const char* value;
  std::string after;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class CfgSet : public testing::TestWithParam<SetCase> {};

TEST_P(CfgSet, FileBytes) {
  const SetCase& c = GetParam();
  TempDir dir;
  auto path = dir.file("f", c.before);
  EXPECT_EQ(cfg_set(path.c_str(), c.key, c.value), 0);
  EXPECT_EQ(contents(path), c.after);
}

const SetCase set_cases[] = {
    {"NineteenCharacterLineBlanked", hosts_file, "tovlogger", "10.0.0.7",
     "127.0.0.1 localhost\n" + std::string(17, ' ') + "\n\n10.0.0.5 timeserver\n10.0.0.7 tovlogger\n"},
    {"NotFoundOnlyAppends", hosts_file, "nfsserver", "10.0.0.3",
     std::string(hosts_file) + "10.0.0.3 nfsserver\n"},
    {"EmptyFile", "", "tovlogger", "10.0.0.7", "10.0.0.7 tovlogger\n"},
    {"UnterminatedLastLineKeepsItsOwnLine", "a\n10.0.0.9 tovlogger", "tovlogger", "10.0.0.7",
     "a\n10.0.0.9 tovlogger\n10.0.0.7 tovlogger\n"},
    {"FirstLine", "k 1\nz\n", "k", "2", "  \n\nz\n2 k\n"},
    // A zero byte ends a line's text, not its length in the file: the key's
    // line is found where it lies and blanked whole.
    {"ZeroByteInAnEarlierLine", std::string("a\0bc\n10.0.0.9 tovlogger\nz\n", 26), "tovlogger", "10.0.0.7",
     std::string("a\0bc\n", 5) + std::string(17, ' ') + "\n\nz\n10.0.0.7 tovlogger\n"},
    {"ZeroByteInTheKeysLine", std::string("k 1\0xy\nz\n", 9), "k", "2", "     \n\nz\n2 k\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CfgSet, testing::ValuesIn(set_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReplaceCase {
  const char* name;
  std::string before;
  const char* key;
  const char* text;
  int result;
  std::string after;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class CfgReplaceLine : public testing::TestWithParam<ReplaceCase> {};

TEST_P(CfgReplaceLine, FileBytes) {
  const ReplaceCase& c = GetParam();
  TempDir dir;
  auto path = dir.file("f", c.before);
  EXPECT_EQ(cfg_replace_line(path.c_str(), c.key, c.text), c.result);
  EXPECT_EQ(contents(path), c.after);
}

// The text overwrites the found line in place, and its last byte is always a line break. A shorter
// text is padded with line breaks: "key long value\n" is 15 bytes and "key v" is 5, which leaves
// 10 breaks. A longer text is cut to the line's length minus one, so "key wxyz" over the 8-byte
// "key abc\n" gives "key wxy\n".
const ReplaceCase replace_cases[] = {
    {"ShorterTextPaddedWithLineBreaks", hosts_file, "tovlogger", "10.0.0.7 tovlogger", 0,
     "127.0.0.1 localhost\n10.0.0.7 tovlogger\n10.0.0.5 timeserver\n"},
    {"ShorterTextPadded", "a\nkey long value\nb\n", "key", "key v", 0,
     "a\nkey v" + std::string(10, '\n') + "b\n"},
    {"LongerTextCut", "a\nkey v\nb\n", "key", "key value that is long", 0, "a\nkey v\nb\n"},
    {"SameLengthTextEndsInALineBreak", "key abc\n", "key", "key xyz", 0, "key xyz\n"},
    {"TextWithoutRoomForItsLastCharacter", "key abc\n", "key", "key wxyz", 0, "key wxy\n"},
    {"NotFound", hosts_file, "nfsserver", "x", 1, hosts_file},
    {"UnterminatedLastLineNotFound", "a\nkey v", "key", "key w", 1, "a\nkey v"},
    {"ZeroByteInAnEarlierLine", std::string("a\0bc\nkey v\nb\n", 13), "key", "key w", 0,
     std::string("a\0bc\nkey w\nb\n", 13)},
};

INSTANTIATE_TEST_SUITE_P(Cases, CfgReplaceLine, testing::ValuesIn(replace_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- hex dump ----------------------------------------------------------------------------

struct DumpCase {
  const char* name;
  int length;
  const char* output;
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class HexDump : public testing::TestWithParam<DumpCase> {};

// The bytes run 0 to 47. Bytes 16 to 21 are set to test the character column: 'A', blank and '~'
// print as themselves, while 0x7f, 0x80 and 0xff print as dots. The dump runs in a child so its
// standard output can be captured.
TEST_P(HexDump, PrintedRows) {
  std::array<unsigned char, 48> bytes{};
  for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<unsigned char>(k);
  bytes[16] = 'A';
  bytes[17] = ' ';
  bytes[18] = '~';
  bytes[19] = 0x7f;
  bytes[20] = 0x80;
  bytes[21] = 0xff;
  int length = GetParam().length;
  auto child = run_child([&] { hex_dump(bytes.data(), length); });
  ASSERT_TRUE(child.exited);
  EXPECT_EQ(child.out, GetParam().output);
}

// Offsets are printed as four hex digits, so the second row starts at 0010, which is 16. After the
// full rows, the rest prints in groups of four bytes, each followed by a blank, and then any last
// one to three bytes with no blank. Every dump ends with an empty line, so a length of zero prints
// only that.
const DumpCase dump_cases[] = {
    {"Empty", 0, "\n"},
    {"OneRow", 16, "0000: 00010203 04050607 08090A0B 0C0D0E0F | ................\n\n"},
    {"RowAndOneGroup", 20,
     "0000: 00010203 04050607 08090A0B 0C0D0E0F | ................\n"
     "0010: 41207E7F \n\n"},
    {"RowAndThreeBytes", 19,
     "0000: 00010203 04050607 08090A0B 0C0D0E0F | ................\n"
     "0010: 41207E\n\n"},
    {"GroupsAndTail", 7, "0000: 00010203 040506\n\n"},
    {"CharacterColumn", 32,
     "0000: 00010203 04050607 08090A0B 0C0D0E0F | ................\n"
     "0010: 41207E7F 80FF1617 18191A1B 1C1D1E1F | A ~.............\n\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HexDump, testing::ValuesIn(dump_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
