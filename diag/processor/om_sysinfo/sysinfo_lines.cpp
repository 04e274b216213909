/*
 * Formats the processor type and the system's name, release and version from one table of row,
 * format and uname field. Each line goes through the shared msg_buf, then is printed as a line or
 * placed at column 1 of its row.
 */
#include "sysinfo_lines.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "om/options.h"
#include "om/screen.h"
#include "om/testframe.h"

void sysinfo_show(const utsname& u) {
  struct Line {
    std::uint8_t row;
    const char* format;
    const char* value;
  };
  const std::array<Line, 4> lines{{
      {2, "CPU Type:  %s", u.machine},
      {3, "OS: %s", u.sysname},
      {4, "OS: %s", u.release},
      {5, "OS: %s", u.version},
  }};
  for (const Line& line : lines) {
    std::snprintf(msg_buf.data(), msg_buf.size(), line.format, line.value);
    if (opt_terminal != 0) {
      std::puts(msg_buf.data());
    } else {
      scr_print_at(0, 1, line.row, msg_buf.data());
    }
  }
}
