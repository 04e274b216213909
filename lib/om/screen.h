// Screen output on descriptor 1 (the front panel or a terminal).
// Positions are column and row, both from 1.
#pragma once

#include <cstdint>

// The text at column, row (the screen cleared first when clear is set). A
// text of characters only (line ends at its end are dropped: on the last row
// one would scroll the panel) never runs past the row's last column: one too
// long for the row is broken at its last blank within the row (cut at the
// row's end where it has none) and goes on at the same column of the rows
// below, never past the status row (8): a text that would is moved up to end
// there, so a long verdict on row 8 takes the rows above. Each row a broken
// text takes is blanked to its end. A text at column 1 of the status row,
// written without clearing, blanks the rest of that row too. Either way the
// cursor ends right after the text. Texts holding escape sequences or other
// control bytes go out as they stand.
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
// panel, over whatever stood there; printed as a line without its trailing
// blanks in terminal mode (flushed, so it shows while the test waits).
void scr_progress(const char* text);
