// Report lines and the status listing, byte for byte.
#include <string>
#include <vector>

#include "report.h"
#include "spi_workers.h"
#include "test_fixture.h"

namespace {

// A record with a distinct value in every word, so a swapped field shows.
WorkerCounters distinct(int type, int port) {
  // The history words 100..115 put the pair (100 + 2k, 101 + 2k) in slot k. With hist_index 5,
  // slot 4 (108,109) is therefore the newest pair.
  WorkerCounters r{};
  r.pid = 4321;
  r.port = port;
  r.type_letter = type;
  r.read_count = 11;
  r.write_count = 12;
  r.write_snapshot = 13;
  r.verified = 14;
  r.error1 = 15;
  r.error2 = 16;
  r.error3 = 17;
  r.hist_index = 5;
  for (int i = 0; i < 16; ++i) r.hist[i] = 100 + i;
  r.report_id = 9;
  return r;
}

// Building the string from the returned length, not up to the first NUL, keeps an embedded NUL in
// the comparison. It also makes a type without a line compare as "".
std::string line_of(const WorkerCounters& r, ReportVariant v = ReportVariant::standard) {
  char buf[256];
  std::size_t n = report_line(r, v, buf);
  return std::string(buf, n);
}

// Slots 4, 3, 2, 1, 0 when hist_index is 5.
constexpr const char* kHist5 = "hist 108,109 106,107 104,105 102,103 100,101\n";

// The expected lines pin down each type's field order. For example, the loop line shows error2,
// error1, error3 as 16,15,17, and the FIO loop shows verified (14) as its read count. Type 0 and
// 'T' have no line.
TEST(StressReport, GoldenLinePerType) {
  struct Case {
    int type;
    int port;
    std::string line;
  };
  const std::string h = kHist5;
  const Case cases[] = {
      {'N', 2, "<LI> 9 sp2 loop wrote 12 read 11 errors 16,15,17 " + h},
      {'E', 3, "<LI> 9 sp3 echo wrote 12 read 11 errors 16,15,0 " + h},
      {'P', 4, "<LI> 9 sp4 produce wrote 12 verify 12 errors 16,17,15 hist 0,0 0,0 0,0 0,0 0,0\n"},
      {'C', 1, "<LI> 9 sp1 consume read 11 verify 14 errors 16,17,15 " + h},
      {'S', 1, "<LI> 9 Datakey spi wrote 12 read 11 errors 16,15,0 hist 0,0 0,0 0,0 0,0 0,0\n"},
      {'S', 2, "<LI> 9 eeprom spi wrote 12 read 11 errors 16,15,0 hist 0,0 0,0 0,0 0,0 0,0\n"},
      {'S', 4, "<LI> 9 eeprom spi wrote 12 read 11 errors 16,15,0 hist 0,0 0,0 0,0 0,0 0,0\n"},
      {'S', 8, "<LI> 9 eeprom spi wrote 12 read 11 errors 16,15,0 hist 0,0 0,0 0,0 0,0 0,0\n"},
      {'F', 5, "<LI> 9 FIOloop sp5s wrote 12 read 14 errors 16,17,15 " + h},
      {'L', 'B', "<LI> 9 SpiFIOloop spBs wrote 12 read 11 errors 16,17,0 " + h},
      {'Y', 0, "<LI> 9 filesys opt wrote 12 read 11 errors 15,0,0 hist 0,0 0,0 0,0 0,0 0,0\n"},
      {'M', 0, "<LI> 9 bbsram file_copy wrote 12 read 11 errors 15,0,0 hist 0,0 0,0 0,0 0,0 0,0\n"},
      {'D', 0, "<LI> 9 dram user alloc 11 test 12 errors 15,0,0 hist 0,0 0,0 0,0 0,0 0,0\n"},
      {0, 6, ""},
      {'T', 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(line_of(distinct(c.type, c.port)), c.line) << "type " << c.type;
}

TEST(StressReport, EditionVariantsOfLoopAndSpiLines) {
  WorkerCounters loop = distinct('N', 2);
  const std::string h = kHist5;
  // Both non-standard editions replace the loop line's third error count with 0.
  EXPECT_EQ(line_of(loop, ReportVariant::loop_third_zero), "<LI> 9 sp2 loop wrote 12 read 11 errors 16,15,0 " + h);
  EXPECT_EQ(line_of(loop, ReportVariant::contract), "<LI> 9 sp2 loop wrote 12 read 11 errors 16,15,0 " + h);
  struct Case {
    std::int32_t error2;
    const char* shown;
  };
  // Because of the unsigned comparison, only error2 values 0..3 print as 0. The value 4 and the
  // value -1 (seen as 4294967295) are shown as they are.
  for (Case c : {Case{3, "0"}, Case{0, "0"}, Case{4, "4"}, Case{-1, "-1"}}) {
    loop.error2 = c.error2;
    EXPECT_NE(line_of(loop, ReportVariant::contract).find(std::string("errors ") + c.shown + ",15,0"),
              std::string::npos)
        << "error2 " << c.error2;
  }
  struct Label {
    int kind;
    const char* label;
  };
  // Kind 8 is not one of 1, 2 or 4, so it falls to the default label SPI_SEL4.
  for (Label l : {Label{1, "Datakey"}, Label{2, "EEprom"}, Label{4, "SPI_SEL3"}, Label{8, "SPI_SEL4"}}) {
    EXPECT_EQ(line_of(distinct('S', l.kind), ReportVariant::contract).find(std::string("<LI> 9 ") + l.label + " spi wrote"),
              0u)
        << "kind " << l.kind;
  }
}

TEST(StressReport, HistoryPairsStartBelowHistIndex) {
  struct Case {
    int hist_index;
    const char* pairs;
  };
  // Index 0, 9 and -2 all fall back to slot 7, so their pairs start at 114,115. Index 3 reads
  // slots 2, 1, 0 and then wraps to slots 7 and 6.
  const Case cases[] = {
      {0, "hist 114,115 112,113 110,111 108,109 106,107\n"},
      {3, "hist 104,105 102,103 100,101 114,115 112,113\n"},
      {9, "hist 114,115 112,113 110,111 108,109 106,107\n"},
      {-2, "hist 114,115 112,113 110,111 108,109 106,107\n"},
  };
  for (const Case& c : cases) {
    WorkerCounters r = distinct('C', 1);
    r.hist_index = c.hist_index;
    std::string line = line_of(r);
    EXPECT_EQ(line.substr(line.find("hist")), c.pairs) << "hist_index " << c.hist_index;
  }
  WorkerCounters fresh{};
  fresh.type_letter = 'C';
  // On an otherwise zeroed record, the single recorded pair comes first, with 0x28 printed as 40.
  // The remaining four pairs are zero.
  hist_record(fresh, 4, 0x28);
  std::string line = line_of(fresh);
  EXPECT_EQ(line.substr(line.find("hist")), "hist 4,40 0,0 0,0 0,0 0,0\n");
}

// The same word 0x80000000 prints as -2147483648 through the report's %d and as 80000000 through
// the listing's %08x.
TEST(StressReport, LargeCountsAreNegativeInReportAndHexInListing) {
  WorkerCounters r = distinct('E', 2);
  r.write_count = static_cast<std::int32_t>(0x80000000u);
  EXPECT_NE(line_of(r).find("wrote -2147483648 "), std::string::npos);
  char buf[256];
  timeval t{100, 0};
  std::string listed(buf, status_line(r, t, t, buf));
  EXPECT_EQ(listed, "\nsp2, pid 4321 echo   , wrote 80000000, read 0000000b, errors 000f");
}

TEST(StressReport, SpiFioLoopWithoutDeviceEndsAtTheNul) {
  // With port 0, the %c writes a NUL right after "sp", at index 20. A C-string read of the line
  // therefore stops there.
  std::string line = line_of(distinct('L', 0));
  EXPECT_EQ(std::string(line.c_str()), "<LI> 9 SpiFIOloop sp");
  EXPECT_EQ(line[20], '\0');
}

TEST(StressReport, StatusLinesAndRatesAtGivenTimes) {
  struct Case {
    const char* what;
    WorkerCounters record;
    timeval start, now;
    const char* line;
  };
  // t0 is 1000.5 s, so the cases' differences are 2000 ms, 0.4 ms, 0.4 s and 7 whole seconds.
  const timeval t0{1000, 500000};
  const Case cases[] = {
      {"producer", distinct('P', 4), t0, t0, "\nsp4, pid 4321 produce, wrote 0000000c, errors 000f"},
      {"spi key", distinct('S', 1), t0, t0, "\n    pid 4321 spi key, wrote 0000000c, read 0000000b, errors 000f"},
      {"spi rom", distinct('S', 8), t0, t0, "\n    pid 4321 spi rom, wrote 0000000c, read 0000000b, errors 000f"},
      // 11 - 14 wraps: 4294967293 x 10000 / 2000 ms.
      {"consumer over 2 s", distinct('C', 1), t0, {1002, 500000},
       "\nsp1, pid 4321 consume,               , read 0000000b, errors 000f    21474836465 bps"},
      {"consumer under 1 ms", distinct('C', 1), t0, {1000, 500900},
       "\nsp1, pid 4321 consume,               , read 0000000b, errors 000f         0 bps"},
      {"fio loop", distinct('F', 5), t0, t0,
       "\nsp5s,pid 4321 FIOloop, wrote 0000000c, read 0000000b, errors 10 11[108 109][106 107][104 105]"},
      {"spi fio loop", distinct('L', 'B'), t0, t0,
       "\nspBs,pid 4321 SpiFIOloop, wrote 0000000c, read 0000000b, errors 10 11[108 109][106 107][104 105]"},
      {"filesys same second", distinct('Y', 0), t0, {1000, 900000},
       "\n     pid 4321 filesys, wrote 0000000c, read 0000000b, errors 000f         0 "},
      {"file copy", distinct('M', 0), t0, {1007, 0}, "\n     pid 4321 file copy,  read 0000000b, errors 000f         7 "},
      {"loop", distinct('N', 2), t0, t0, ""},
  };
  for (const Case& c : cases) {
    char buf[256];
    EXPECT_EQ(std::string(buf, status_line(c.record, c.start, c.now, buf)), c.line) << c.what;
  }
  // The fresh count is 31 - 1 = 30. From 1000.5 s to 1003.0 s is 3 whole seconds, so the tenfold
  // is 30 × 10 / 3 = 100.
  WorkerCounters dram = distinct('D', 0);
  dram.verified = 1;
  dram.read_count = 31;
  char buf[256];
  EXPECT_EQ(std::string(buf, status_line(dram, t0, {1003, 0}, buf)),
            "\n     pid 4321 dram   , alloc 0000001f, test 0000000c, errors 000f       100 ");
}

using StressListing = StressTest;

// The context is the caller's vector, and each line is copied into it as a std::string.
void collect(const char* line, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// With no records counted, the report is only its two framing lines and the listing is only its
// closing newline.
TEST_F(StressListing, EmptyPlanGivesTwoRecordsAndANewline) {
  std::vector<std::string> lines;
  report_lines(ReportVariant::standard, collect, &lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"<OL>", "</OL><P>"}));
  char text[kStatusTextSize];
  EXPECT_EQ(std::string(text, status_text({5, 0}, text)), "\n");
}

// The report covers records 1..5 (3 processes + 2 extra), giving 5 lines plus 2 framing lines, 7
// in all. lines[5] is record 5. The listing covers only records 1..3; being loop records, they
// print nothing. It still resets their verified and write_snapshot and moves run_start.
TEST_F(StressListing, ListingCoversProcessesAndReportCoversRecords) {
  // Two crossover loops (two records each) and a consumer: five records,
  // three processes.
  for (int r = 1; r <= 4; ++r) counters[r] = distinct('N', r);
  counters[5] = distinct('C', 1);
  process_count = 3;
  extra_records = 2;
  std::vector<std::string> lines;
  report_lines(ReportVariant::standard, collect, &lines);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5].substr(0, 20), "<LI> 9 sp1 consume r");
  run_start = {1, 0};
  char text[kStatusTextSize];
  EXPECT_EQ(std::string(text, status_text({2, 0}, text)), "\n");
  EXPECT_EQ(counters[3].verified, 11);  // copied for every listed record
  EXPECT_EQ(counters[3].write_snapshot, 12);
  EXPECT_EQ(counters[5].verified, 14);  // past the listed ones: untouched
  EXPECT_EQ(run_start.tv_sec, 2);
}

TEST_F(StressListing, SpiLineIsNamedBeforeItsWorkerFirstRuns) {
  // A report may come between the fork and the worker's first step (a
  // stop or SIGUSR1 right after the start, a loaded machine). A non-zero
  // pid_in leaves the record exactly as the parent has it then: claimed,
  // with no process that has run.
  struct Case {
    int kind;
    ReportVariant variant;
    const char* label;
  };
  const Case cases[] = {
      {1, ReportVariant::standard, "Datakey"},
      {2, ReportVariant::standard, "eeprom"},
      {1, ReportVariant::loop_third_zero, "Datakey"},
      {2, ReportVariant::loop_third_zero, "eeprom"},
      {1, ReportVariant::contract, "Datakey"},
      {2, ReportVariant::contract, "EEprom"},
      {4, ReportVariant::contract, "SPI_SEL3"},
      {8, ReportVariant::contract, "SPI_SEL4"},
  };
  for (const Case& c : cases) {
    // A non-zero pid_in comes straight back, so the record is inspected as the parent left it,
    // with report_id 0 and zero counts. forked_count staying 0 confirms that no process ran.
    ASSERT_EQ(start_spi_device(4242, c.kind), 4242);
    const std::string line = line_of(counters[worker_index], c.variant);
    EXPECT_EQ(line.find(std::string("<LI> 0 ") + c.label + " spi wrote 0 read 0 "), 0u)
        << "kind " << c.kind << ": " << line;
  }
  EXPECT_EQ(forked_count, 0);
}

// Record r writes r, so record 49 shows 00000031. The count of 49 FIOloop lines and the final '\n'
// show the whole listing fit kStatusTextSize without being cut.
TEST_F(StressListing, FortyNineRecordsAllFit) {
  for (int r = 1; r <= 49; ++r) {
    counters[r] = distinct('F', 5);
    counters[r].write_count = r;
  }
  process_count = 49;
  run_start = {1, 0};
  char text[kStatusTextSize];
  std::string listing(text, status_text({1, 0}, text));
  std::size_t count = 0;
  for (std::size_t at = listing.find("FIOloop"); at != std::string::npos; at = listing.find("FIOloop", at + 1))
    ++count;
  EXPECT_EQ(count, 49u);
  EXPECT_NE(listing.find("wrote 00000031"), std::string::npos);
  EXPECT_EQ(listing.back(), '\n');
}

}  // namespace
