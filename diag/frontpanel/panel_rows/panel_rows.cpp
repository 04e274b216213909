/*
 * Decides the panel's row count from its reported type. 'D' or 'N' without SPI mode gives 16 rows
 * and keeps that type; anything else gives 8 rows, type 'B'. panel_rows_detect also logs the
 * choice.
 */
#include "panel_rows.h"

#include <syslog.h>

#include "om/keys.h"
#include "om/options.h"

PanelRows panel_rows_for(std::uint8_t reported_type, std::uint32_t spi) {
  if ((reported_type == 'D' || reported_type == 'N') && spi == 0) return {16, reported_type};
  return {8, 'B'};
}

PanelRows panel_rows_detect() {
  const PanelRows r = panel_rows_for(fp_query_type(), spi_mode);
  syslog(LOG_INFO, "Disptype=%x %d", static_cast<unsigned>(r.type), static_cast<int>(spi_mode));
  return r;
}
