// The fixed plans of the burn-in program and the contract-manufacturer
// edition, and what those two editions hold besides: the module line, the
// zeros frames, the letter-run verifier and the unprinted status text.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "edition.h"

// One start of a plan. second_id is the report id of a second record (the
// FIO loop's address-16 record, a crossover loop's way back).
struct PlanStep {
  Work work;
  const char* arg;
  const char* y;
  std::int16_t number;
  std::int16_t report_id;   // -1: left as it is
  std::int16_t second_id;   // -1: left as it is
  bool settle;              // 5 ms after the start
  bool zeros;               // pattern_zeros instead of pattern_paren
};

// The burn-in plan for a field-I/O module type, in start order; returns
// the number of steps written (at most kPlanSteps).
inline constexpr std::size_t kPlanSteps = 16;
std::size_t production_plan(int module_type, std::span<PlanStep, kPlanSteps> out);
// The contract manufacturer's plan, which never changes.
std::span<const PlanStep> contract_plan();

// Starts the steps in order, writing the report ids; returns the records
// claimed.
int plan_run(std::span<const PlanStep> plan);

// The line naming the module found ("Found a 2070-8 FIO\n" ...).
std::size_t module_line(int module_type, std::span<char> out);

// Frames of 95 '0' bytes; as verifier the first bad byte of up to 512.
int pattern_zeros(const std::uint8_t* received, std::uint8_t* frame, int length);

// A verifier for frames of letter runs: each run frame_len bytes of one
// letter, the next run's letter one above ('a' after 'p', or 'a' at any
// time). The run position carries over from call to call. Returns the
// violations in received; at a violation whose running count (with the
// record's error1) is 1 modulo 16 the bytes examined are hex-dumped.
int check_letter_runs(const std::uint8_t* received, std::uint8_t* frame, int length);
// Forgets the run position (a new stream).
void letter_runs_reset();

// The status listing's lines for records 1..worker_index, each without its
// leading newline and padded with blanks to 80 characters; returns the
// text's length (truncated to out).
inline constexpr std::size_t kStatusFormatSize = 49 * 80 + 1;
std::size_t status_format(const timeval& now, std::span<char> out);
