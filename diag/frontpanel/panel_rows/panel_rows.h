// The rows-and-type rule of the display tests: how many rows to draw on, from
// the type the panel reports, and its syslog record.
#pragma once

#include <cstdint>

struct PanelRows {
  std::uint8_t rows;  // 8 or 16
  std::uint8_t type;  // the type used: 'D' or 'N' on 16 rows, else 'B'
};

// 16 rows for a panel of type 'D' or 'N' while the SPI module is absent;
// every other case draws 8 rows and counts as type 'B'.
PanelRows panel_rows_for(std::uint8_t reported_type, std::uint32_t spi);

// Asks the panel its type (fp_query_type: waits for an answer or a key),
// applies the rule with spi_mode and logs "Disptype=%x %d".
PanelRows panel_rows_detect();
