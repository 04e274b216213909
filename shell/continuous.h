// Continuous testing: tests marked in the test menus run one after another,
// each with "-c", pass after pass, until one ends with a non-zero exit code
// (the operator left it with the escape key).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "om/menu.h"

inline constexpr std::size_t CONTINUOUS_MARKS = 64;
inline constexpr std::size_t CONTINUOUS_ROWS = 38;

// One byte per row index, 1 = marked; the menus' items point at them.
extern std::array<std::uint8_t, CONTINUOUS_MARKS> continuous_selected;

// One continuous launch: its strings in order (unused ones null), the last
// being "-c". Rows are constants: a run copies a row into launch_argv.
struct ContinuousRow {
  std::array<const char*, 4> argv;
};

inline constexpr std::array<ContinuousRow, CONTINUOUS_ROWS> continuous_table{{
    {{"./om_sysinfo", "-c"}},                           // 0
    {{"./om_dram", "-c"}},                              // 1
    {{"./om_sram", "-c"}},                              // 2
    {{"./om_flash", "-c"}},                             // 3
    {{"./om_eprom", "-c"}},                             // 4
    {{"./om_clk", "-c"}},                               // 5
    {{"./om_timer", "./timer1", "-c"}},                 // 6
    {{"./om_timer", "./timer2", "-c"}},                 // 7
    {{"./om_timer", "./timer3", "-c"}},                 // 8
    {{"./om_timer", "./timer4", "-c"}},                 // 9
    {{"./om_timer", "./timer12", "-c"}},                // 10
    {{"./om_timer", "./timer34", "-c"}},                // 11
    {{"./om_dkey", "-c"}},                              // 12
    {{"./om_acpwr", "-c"}},                             // 13
    {{"./om_disp", "-c"}},                              // 14
    {{"./om_led", "-c"}},                               // 15
    {{"./om_dspeed", "-c"}},                            // 16
    {{"./om_fiostatus", "-c"}},                         // 17
    {{"./om_fioloop", "-c"}},                           // 18
    {{"./om_fiomode", "-c"}},                           // 19
    {{"./om_fiofilter", "-c"}},                         // 20
    {{"./om_cpureset", "-c"}},                          // 21
    {{"./om_sploop1", "/dev/sp1", "-c"}},               // 22
    {{"./om_sploop1", "/dev/sp2", "-c"}},               // 23
    {{"./om_sploop1", "/dev/sp3", "-c"}},               // 24
    {{"./om_sploop1", "/dev/sp4", "-c"}},               // 25
    {{"./om_sploop1", "/dev/sp5", "-c"}},               // 26
    {{"./om_sploop1", "/dev/sp8", "-c"}},               // 27
    {{"./om_sploop2", "/dev/sp1", "/dev/sp2", "-c"}},   // 28
    {{"./om_sploop2", "/dev/sp3", "/dev/sp5", "-c"}},   // 29
    {{"./om_sploop1", "/dev/sp1s", "-c"}},              // 30
    {{"./om_sploop1", "/dev/sp2s", "-c"}},              // 31
    {{"./om_sploop1", "/dev/sp3s", "-c"}},              // 32
    {{"./om_sploop1", "/dev/sp5s", "-c"}},              // 33
    {{"./om_sploop1", "/dev/sp8s", "-c"}},              // 34
    {{"./om_sploop2", "/dev/sp1s", "/dev/sp2s", "-c"}}, // 35
    {{"./om_sploop2", "/dev/sp3s", "/dev/sp5s", "-c"}}, // 36
    {{"./om_stress", "-c"}},                            // 37
}};

// The number of strings in a row (the slots its launch declares).
constexpr int continuous_row_slots(const ContinuousRow& row) {
  int n = 0;
  while (n < static_cast<int>(row.argv.size()) && row.argv[static_cast<std::size_t>(n)] != nullptr)
    ++n;
  return n;
}

// The item of a menu that a key selects: the first whose key matches,
// letters without regard to case; null when none does.
const MenuItem* menu_item_for_key(const MenuHeader* menu, std::uint8_t key);
// True when a key is the letter given (stored upper-case), either case.
bool key_is(std::uint8_t key, char letter);

// The selection mode of one test menu: item keys flip their marks until C.
void toggle_continuous_selection(const MenuHeader* menu);
// The continuous run, from the main menu: asks, then runs the marked rows.
void run_continuous();
