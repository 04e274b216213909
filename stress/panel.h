// The stress tester's keypad/display worker: keys echoed as text on the
// front panel, a moving letter line while no key comes, and four escape
// keys in a row restarting the suite and rebooting the controller.
#pragma once

#include <cstddef>
#include <span>

// The panel's echo of one read of n key bytes (escape runs are the caller's):
// "%d NAME" for a known key of up to 3 bytes, "%d c" for another byte, or
// "%d " and "0x%x " per byte for 4 bytes and more; then "\r\n". Returns its
// length.
std::size_t key_echo_text(const unsigned char* bytes, int n, std::span<char> out);
// The key of a read: the third byte with bit 5 set for a 3-byte escape
// sequence (ESC [ X, ESC O X), else the first byte.
unsigned char key_of(const unsigned char* bytes, int n);

// Takes the front panel's serial port /dev/sp6 as standard output, then
// standard input (descriptors 1 and 0), raw and 8N1 at the speed the panel
// answers at: 115200 bit/s when it answers the identification query, else
// 38400. Ends the program through port_open when the port does not open.
void panel_console_open();

// Starts the worker (type letter 0, port 6) on /dev/sp6 as its standard
// input and output (panel_console_open). Returns the child's pid in the
// parent (pid_in when not 0, -1 when nothing started).
int start_keypad_display(int pid_in);
