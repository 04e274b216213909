// The test menus: the operator starts the single-purpose tests one at a
// time, marks them for continuous testing, starts the burn-in program and
// opens the port settings viewer.
#pragma once

#include <cstdint>

#include "om/menu.h"

// Bits of the port echo tests started in this shell run: they run in the
// background and are started at most once each.
inline constexpr std::uint32_t kSp1EchoStarted = 0x01;
inline constexpr std::uint32_t kSp2EchoStarted = 0x10;
extern std::uint32_t background_started;

extern const MenuHeader processor_menu_header;
extern const MenuHeader front_panel_menu_header;
extern const MenuHeader field_io_menu_header;
extern const MenuHeader port_tests_menu_header;
extern const MenuHeader async_loopback_menu_header;
extern const MenuHeader sync_loopback_menu_header;
extern const MenuHeader port_settings_menu_header;
extern const MenuHeader burn_in_menu_header;
extern const MenuHeader timer_menu_header;

// Each returns when the operator leaves the menu (key 0).
void processor_menu();
void front_panel_menu();
void field_io_menu();
void port_tests_menu();
void async_loopback_menu();
void sync_loopback_menu();
void port_settings_menu();
void timer_menu();
// Leaves on 0 or after 30.72 s without a key; "Start" never returns.
void burn_in_menu();

// eth0's and eth1's addresses as two fields of 15 characters; nothing uses them.
void read_interface_fields();
