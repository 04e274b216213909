// The four lines of the CPU/OS test: the processor type and the operating
// system's name, release and version, from the uname record.
#pragma once

#include <sys/utsname.h>

// Formats each line into msg_buf and shows it at column 1 of rows 2 to 5, or
// prints it as a line in terminal mode.
void sysinfo_show(const utsname& u);
