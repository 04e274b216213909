// The rows of the processor, front-panel and field-I/O menus on the station
// board: the keys to each item, the program's first screen, how it is ended
// and the menu seen again. With spi the shell has found the SPI field-I/O
// module: the keyboard test and the field-I/O programs get "-S", and the
// panel's labels follow (BACK for the escape key, MENU for YES).
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "shell_e2e.h"

namespace e2emenus {

using shelle2e::kPanelSetting;
using shelle2e::kSent;
using shelle2e::kSyslog;
using shelle2e::MenuRow;
using shelle2e::Nav;
using shelle2e::Screen;

inline constexpr Screen kProcessorMenu{1, "ATC Processor Tests"};
inline constexpr Nav kToProcessor{"1", 1, "ATC Processor Tests"};
inline constexpr Screen kFrontPanelMenu{1, "ATC Front Panel Tests"};
inline constexpr Nav kToFrontPanel{"2", 1, "ATC Front Panel Tests"};
inline constexpr Screen kFieldIoMenu{1, "ATC Field I/O Tests"};
inline constexpr Nav kToFieldIo{"3", 1, "ATC Field I/O Tests"};

// Main-menu key 1. The Reserved keys 7 and 9 start nothing; the timer menu
// is opened by no menu (its programs run only from the continuous table).
inline std::vector<MenuRow> processor_rows(bool spi = false) {
  // The burn-in program names the module it found first thing.
  const char* found = spi ? "Found a T30 Series spiFIO" : "Found a 2070-8 FIO";
  return {
      {"om_sysinfo",
       {kToProcessor, {"1", 1, "CPU/OS Test"}},
       {{{7, "CPU/OS Test Completed Successfully", nullptr}, {8, "Press a key", "x"}}},
       kProcessorMenu, nullptr, "./om_sysinfo"},
      {"om_dram",
       {kToProcessor, {"2", 1, "DRAM Test"}},
       {{{8, "Pass: DRAM Test", "x"}}},
       kProcessorMenu, nullptr, "./om_dram"},
      {"om_sram",
       {kToProcessor, {"3", 1, "SRAM Test"}},
       {{{8, "Pass: SRAM Test", "x"}}},
       kProcessorMenu, nullptr, "./om_sram"},
      {"om_flash",
       {kToProcessor, {"4", 1, "FLASH Test"}},
       {{{8, "Press a key to continue", "x"}}},
       kProcessorMenu, "any key but 1 ends it without a test file", "./om_flash"},
      {"om_eprom",
       {kToProcessor, {"5", 1, "Boot ROM Test"}},
       {{{4, "u-boot verify PASS", nullptr}, {8, "Press a key to continue", "x"}}},
       kProcessorMenu, nullptr, "./om_eprom"},
      {"om_clk",
       {kToProcessor, {"6", 1, "TOD Clock Tests"}},
       {{{3, "RTC TOD:", "x"}}},
       kProcessorMenu, "a key it does not assign ends it", "./om_clk"},
      {"om_dkey",
       {kToProcessor, {"8", 1, "Datakey Tests"}},
       // Its pattern test against the station's prepared key, then out.
       {{{8, "Enter Selection:", "1"},
         {8, "Datakey matches test pattern.", "x"},
         {1, "Datakey Tests", "x"}}},
       kProcessorMenu, nullptr, "./om_dkey"},
      {"tovlogger_entry",
       {kToProcessor, {"A", 1, "Production Continious Test"}, {"2", 1, "Internet Logging Server Entry"}},
       {{{1, "Internet Logging Server Entry", "B"}}},
       {1, "Production Continious Test"},
       "the shell's own address entry, left with B (forget it)"},
      {"production",
       {kToProcessor, {"A", 1, "Production Continious Test"}, {"1", kSyslog, found}},
       {{{kSyslog, found, "kill:production"}}},
       {0, nullptr},
       "burn-in start: the shell sleeps until a power cycle and never shows a menu "
       "again; the burn-in program runs until a stop signal",
       "./production"},
  };
}

// The display tests ask the panel for its type first. The panel's serial
// port (a board without /dev/sci) leaves the question unanswered, and the
// program reads on until the next key: there the first screen follows a
// key.
inline constexpr shelle2e::Nav first_screen(const char* key, int row, const char* text,
                                            bool serial_panel) {
  return serial_panel ? shelle2e::Nav{key, kSent, "\x1b[c"} : shelle2e::Nav{key, row, text};
}
inline constexpr shelle2e::End query_end(bool serial_panel) {
  return serial_panel ? shelle2e::End{0, nullptr, "x"} : shelle2e::End{0, nullptr, nullptr};
}

// Main-menu key 2; serial_panel: the panel only on /dev/sp6.
inline std::vector<MenuRow> front_panel_rows(bool spi, bool serial_panel = false) {
  return {
      {"om_disp",
       {kToFrontPanel, first_screen("1", 1, "Display Test", serial_panel)},
       // A key ends each phase: the cursor sweep, the blank countdown, the
       // blank screen, the fill countdown, the filled screen, the tab screen.
       {{query_end(serial_panel),
         {8, "Press a key to continue display test", "x"},
         {0, "Screen Blank Test in", "x"},
         {kPanelSetting, "blank=1", "x"},
         {0, "Screen Fill Test in", "x"},
         {kPanelSetting, "wrap=0", "x"},
         {1, "Tab Test", nullptr},
         {8, "Press a key to continue...", "x"}}},
       kFrontPanelMenu, nullptr, "./om_disp"},
      {"om_keys",
       {kToFrontPanel, {"2", 1, "Keyboard Test"}},
       // Two escape keys in a row end it.
       {{{3, "<none>", "ESC"}, {3, spi ? "BACK" : "ESC", "ESC"}}},
       kFrontPanelMenu, nullptr, spi ? "./om_keys|-S" : "./om_keys"},
      {"om_led",
       {kToFrontPanel, {"3", 1, "FPA LED Test"}},
       {{{3, "LED Status:", "x"}}},
       kFrontPanelMenu, "a key but the arrows ends it", "./om_led"},
      {"om_dspeed",
       {kToFrontPanel, first_screen("4", 1, "Display Speed Test", serial_panel)},
       // A key cuts its countdown short (or stops its lines); then it ends.
       {{query_end(serial_panel), {1, "Display Speed Test", "x"}}},
       kFrontPanelMenu, nullptr, "./om_dspeed"},
  };
}

// Main-menu key 3, with the station's module and its loopback harness.
inline std::vector<MenuRow> field_io_rows(bool spi) {
  return {
      {"om_fiostatus",
       {kToFieldIo, {"1", 1, "FIO I/O Status Test"}},
       {{{8, "Press any other key to exit", "x"}}},
       kFieldIoMenu, nullptr, spi ? "./om_fiostatus|-S" : "./om_fiostatus"},
      {"om_fioloop",
       {kToFieldIo, {"2", 1, "FIO I/O Loopback Test"}},
       {{{8, "Pass: FIO I/O Loopback Test", "x"}}},
       kFieldIoMenu, nullptr, spi ? "./om_fioloop|-S" : "./om_fioloop"},
      {"om_fiomode",
       {kToFieldIo, {"3", 1, "FIO I/O Mode Test"}},
       // A key but 0 ends the cycles; the pass line waits for one more. The
       // prompt stands on row 8 only until the next cycle's first text.
       {{{kSent, "Press 0 to Re-Init Timestamp", "x"}, {8, "Pass: FIO Modes Test", "x"}}},
       kFieldIoMenu, nullptr, spi ? "./om_fiomode|-S" : "./om_fiomode"},
      {"om_fiofilter",
       {kToFieldIo, {"4", 1, "FIO Filtered I/O Test"}},
       {{{4, "Raw Inputs:", "x"}, {8, "Done: FIO Filter Test", "x"}}},
       kFieldIoMenu, nullptr, spi ? "./om_fiofilter|-S" : "./om_fiofilter"},
      {"om_cpureset",
       {kToFieldIo, {"5", 1, "CPURESET Test"}},
       {{{3, spi ? "Press MENU to perform CPURESET" : "Press YES to perform CPURESET", "x"}}},
       kFieldIoMenu, "a key but YES leaves the reset device alone",
       spi ? "./om_cpureset|-S" : "./om_cpureset"},
      {"om_cpureset_yes",
       {kToFieldIo, {"5", 1, "CPURESET Test"}},
       // The simulated reset device keeps the writes and the board runs on,
       // so the program says so after its pauses (a key cuts the first).
       {{{3, "to perform CPURESET", "YES"},
         {8, "Initiating CPURESET", "x"},
         {8, "CPURESET completed...", "x"}}},
       kFieldIoMenu, nullptr, spi ? "./om_cpureset|-S" : "./om_cpureset"},
      {"om_fiodiag",
       {kToFieldIo, {"6", 1, "FIO I/O Diagnostic"}},
       {{{3, "Module ID:", "ESC"}}},
       kFieldIoMenu, "the escape key is its only end", spi ? "./om_fiodiag|-S" : "./om_fiodiag"},
  };
}

// The rows of a table that one board changes, by name.
inline std::vector<MenuRow> rows_named(const std::vector<MenuRow>& rows,
                                       std::initializer_list<std::string_view> names) {
  std::vector<MenuRow> out;
  for (const MenuRow& r : rows)
    for (std::string_view n : names)
      if (n == r.name) out.push_back(r);
  return out;
}

}  // namespace e2emenus
