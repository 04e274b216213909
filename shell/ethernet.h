// The Ethernet screens: the Ethernet menu, port 1 (eth0: addresses, DHCP,
// the saved interfaces file, the datakey copies of the network settings)
// and port 2 (eth1: its address, a two-field editor, up and down).
#pragma once

#include "om/keys.h"
#include "om/menu.h"

extern const MenuHeader ethernet_menu_header;
extern const MenuHeader eth0_port_menu_header;
extern const MenuHeader eth0_settings_menu_header;
extern const MenuHeader eth1_port_menu_header;

// Each returns when the operator leaves the menu (0 or 30.72 s without a key;
// the Ethernet and port 2 menus also on any key they do not know).
void ethernet_menu();
void eth0_port_menu();
void eth0_settings_menu();
void eth1_port_menu();

// "Get IP": eth1's address, netmask and link state; returns the key that
// closed the screen.
KeyCode eth1_show_address();
// "Set IP": eth1's address and netmask, each a window of 15 characters.
void eth1_set_address();
