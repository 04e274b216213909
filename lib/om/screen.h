// Screen output on descriptor 1 (the front panel or a terminal).
// Positions are column and row, both from 1.
#pragma once

#include <cstdint>

void scr_print_at(std::uint8_t clear, std::uint8_t column, std::uint8_t row, const char* text);
void scr_puts(const char* text);
void scr_goto(std::uint8_t column, std::uint8_t row);
void scr_putc(const char* byte);
void scr_clear();

// A line of a test's output, in the one place that picks the mode: printed
// as a line of its own in terminal mode (-t), drawn at column, row of the
// panel otherwise (nothing cleared).
void scr_show(std::uint8_t column, std::uint8_t row, const char* text);

// A progress text of the status row: drawn at column 1 of row 8 on the
// panel, where its trailing blanks cover the previous text; printed as a
// line without them in terminal mode (flushed, so it shows while the test
// waits).
void scr_progress(const char* text);
