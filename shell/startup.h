// The shell's start-up and shut-down: taking the panel (or the terminal),
// the data module and the start-up state written into it, the field-I/O
// module probe, the census of the serial ports and the handler of the
// termination signals.
#pragma once

#include <cstdint>

// Always 0; copied into the data module for the programs that read it.
extern std::uint32_t fioApi;

// Whether a probed module type is one of the SPI field-I/O modules.
bool fio_type_is_spi(int type);
// The flow-control mode that a port node's size carries (bits 8-10).
std::uint32_t fc_mode_of_size(std::int32_t size);

// Every start-up step up to the main menu, in order. Ends the process
// (status 0) when the data module or the console's options fail.
void shell_start();
// Puts the console back, detaches and removes the data module.
void shell_shutdown();

// The handler of SIGINT, SIGTERM and SIGQUIT: the version screen, the data
// module removed, the process ended, unless an install holds the guard.
void on_terminate_signal(int sig);
