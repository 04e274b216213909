// The shell's main menu.
#pragma once

#include "om/menu.h"

extern const MenuHeader main_menu_header;

// Runs the main menu until the operator quits: control-Z, or 0 in terminal
// mode (where the end of the input quits too).
void main_menu_loop();

// The whole shell: options, start-up, the main menu, shut-down. Returns 0.
int shell_main(int argc, char** argv);
