// The parent of the two fixed-plan editions (the burn-in program and the
// contract manufacturer's): set-up, the shared handler body and the run.
#pragma once

#include "plans.h"
#include "report.h"

// The fixed editions carry the stress tester's identity and option letters
// (but K) for the library, although they read no options: their plan is set.
inline constexpr const char* kFixedEditionOptions = "eihb:d:f:l:E:P:C:I:S:Y:M:FDL";

struct FixedEdition {
  ReportVariant variant;
  bool report_ends_run;  // every report is the last one (contract manufacturer)
};

// Counter segment, pid, countdown, handler, MAC, LED, tick and syslog under
// ident_prefix. The handled signals are held from here until fixed_run has
// started the plan. False when there is no segment (the reason is on
// stderr).
bool fixed_setup(const char* ident_prefix, int countdown, void (*handler)(int));
// Starts the plan, arms the timer, lets the signals in and reaps until every
// worker has ended by itself; then the unprinted status text and the detach.
// Returns the exit status (0).
int fixed_run(std::span<const PlanStep> plan);
// The body of the editions' on_stress_signal.
void fixed_signal(int signal, const FixedEdition& edition);
