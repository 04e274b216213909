// The load test (seven load programs in the background, watched and stopped
// through the data module's load block) and the summary test (the
// production runner on the panel).
#pragma once

#include "om/menu.h"

extern const MenuHeader load_test_menu_header;

// The load-test menu: Start, Status, Abort; any other key leaves it.
void load_test_menu();
// Starts the seven programs unless one still runs ("Already running").
void load_test_start();
// Elapsed time and error counts, redrawn every 512 ms until a key.
void load_test_status();
// Runs "./om_prod" with its panel or SPI flags; returns its exit code.
int run_summary_test();
