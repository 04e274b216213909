// The processor's general-purpose timer devices: their options record, the
// paths the suite opens them by, and the counter read.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// The options record as the driver takes it: four 32-bit words, big-endian.
struct TimerOptions {
  std::array<std::uint8_t, 16> bytes;
};
static_assert(sizeof(TimerOptions) == 16);

inline constexpr std::size_t TIMER_WORD_TGCR = 0;  // global configuration and mode
inline constexpr std::size_t TIMER_WORD_TRR = 1;   // reference
inline constexpr std::size_t TIMER_WORD_TCR = 2;   // capture
inline constexpr std::size_t TIMER_WORD_TER = 3;   // event

// Word 0's fields.
inline constexpr std::uint32_t TIMER_CAS = 1u << 20;
inline constexpr std::uint32_t TIMER_FRZ = 1u << 19;
inline constexpr std::uint32_t TIMER_STP = 1u << 18;
inline constexpr std::uint32_t TIMER_RST = 1u << 17;
inline constexpr std::uint32_t TIMER_GM = 1u << 16;
inline constexpr std::uint32_t TIMER_PS_SHIFT = 8;   // 8-bit prescale
inline constexpr std::uint32_t TIMER_CE_SHIFT = 6;   // 2-bit capture edge
inline constexpr std::uint32_t TIMER_OM = 1u << 5;
inline constexpr std::uint32_t TIMER_ORI = 1u << 4;
inline constexpr std::uint32_t TIMER_FRR = 1u << 3;
inline constexpr std::uint32_t TIMER_ICLK_SHIFT = 1;  // 2-bit input clock
inline constexpr std::uint32_t TIMER_GE = 1u << 0;
// Word 3's fields.
inline constexpr std::uint32_t TIMER_REF = 1u << 17;
inline constexpr std::uint32_t TIMER_CAP = 1u << 16;

// The timers as the suite names them, relative to its directory.
inline constexpr std::array<std::string_view, 6> timer_paths = {
    "./timer1", "./timer2", "./timer3", "./timer4", "./timer12", "./timer34"};

// A cascaded pair: "./timer12", "./timer34", and any path outside the table.
bool timer_is_cascaded(std::string_view path);

std::uint32_t timer_word(const TimerOptions& o, std::size_t word);
void timer_set_word(TimerOptions& o, std::size_t word, std::uint32_t value);

// The record a timer starts with: word 0 set for a free-running counter
// (prescale 249, free-run restart, input clock 2, CAS for a pair), RST 0,
// the other words 0.
TimerOptions timer_options_start(bool cascaded);
// The running record: the start record with the reference, REF, CAP and RST.
TimerOptions timer_options_run(bool cascaded, std::uint32_t reference);

// The five display lines of a record, each into its own buffer:
// "TGCR CAS:..", "MODE PS:..", "ICLK:..", "TRR:..  TCR:..", "TER  REF:..".
void timer_option_lines(const TimerOptions& o, std::span<std::array<char, 48>, 5> lines);

// Reads one counter value (four bytes, big-endian): 0, or the read's error
// number; EIO when the read delivers fewer than four bytes (count 0 then).
int timer_read_count(int fd, std::uint32_t* count);

// The end of a timer test that failed: the text in msg_buf on row 8 (a line
// in terminal mode) with ten seconds to read it on the panel, the timer
// closed when open (fd >= 0), the test's exit.
[[noreturn]] void timer_test_fail(int fd);
