// Continuous testing: the selection mode of the test menus and the run.
#include "continuous.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "launcher.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"

// Starts all zero, so nothing is marked until the operator toggles. Index i stands for
// continuous_table row i; indexes 38 to 63 have no row.
std::array<std::uint8_t, CONTINUOUS_MARKS> continuous_selected{};

namespace {

constexpr OsTime kPause1s = 0x80000100;
constexpr OsTime kWait10s = 0x80000a00;

// Flips the mark an item points at; false when it has none of ours.
bool flip_mark(const MenuItem& item, std::uint8_t* now) {
  if (item.mark == nullptr) return false;
  const std::uint8_t* first = continuous_selected.data();
  // The pointer range check rejects marks outside this array, and the caller reports such items as
  // unavailable.
  if (item.mark < first || item.mark >= first + continuous_selected.size()) return false;
  std::uint8_t& mark = continuous_selected[static_cast<std::size_t>(item.mark - first)];
  // Only 0 and 1 are ever stored.
  mark = mark != 0 ? 0 : 1;
  *now = mark;
  return true;
}

bool is_yes(KeyCode key) { return key == KEY_YES || key == 'Y' || key == 'y' || key == '*'; }

void ask_to_run() {
  if (opt_terminal != 0) {
    std::puts("Continuous Operation Mode");
    std::puts("Press Y to run in Continuous Mode");
    std::puts("Press any other key to exit...");
    return;
  }
  scr_clear();
  scr_print_at(0, 7, 1, "Continuous Operation Mode");
  scr_print_at(0, 1, 4,
               spi_mode != 0 ? "Press MENU to run in Continuous Mode"
                             : "Press YES to run in Continuous Mode");
  scr_print_at(0, 1, 5, "Press Any other key to exit...");
}

// A message on row 8 that the operator gets time to read (a line in
// terminal mode).
void show_and_wait(const char* text) {
  if (opt_terminal != 0) {
    std::puts(text);
    return;
  }
  scr_print_at(0, 1, 8, text);
  key_wait(0, kWait10s);
}

}  // namespace

bool key_is(std::uint8_t key, char letter) {
  // The letter is cast to unsigned char so a negative char never reaches toupper.
  return std::toupper(key) == std::toupper(static_cast<unsigned char>(letter));
}

const MenuItem* menu_item_for_key(const MenuHeader* menu, std::uint8_t key) {
  // The scan stops at the first item with col 0, or at once when items is null; items with key 0
  // never match.
  for (const MenuItem* item = menu->items; item != nullptr && item->col != 0; ++item) {
    if (item->key != 0 && key_is(key, static_cast<char>(item->key))) return item;
  }
  return nullptr;
}

void toggle_continuous_selection(const MenuHeader* menu) {
  if (opt_terminal == 0) {
    scr_print_at(0, 21, 6, spi_mode != 0 ? "H) Normal Operation " : "C) Normal Operation ");
    scr_print_at(0, 21, 7, "                    ");
  }
  for (;;) {
    if (opt_terminal != 0) {
      std::puts("Toggle Continuous Operation:");
    } else {
      scr_print_at(0, 1, 8, "Toggle Continuous Operation:  \b");
    }
    std::fflush(stdout);
    // -1 blocks until a key arrives.
    KeyCode key = key_read(-1);
    if (key_input_closed != 0) return;  // nobody left to press C
    if (opt_terminal != 0) std::putchar('\n');
    // C is checked before the item lookup, so an item whose key is C cannot be toggled here.
    if (key_is(key, 'C')) return;

    const MenuItem* item = menu_item_for_key(menu, key);
    std::uint8_t now = 0;
    if (item != nullptr && flip_mark(*item, &now)) {
      if (opt_terminal != 0) {
        std::printf("%c)%c%s\n", item->key, now != 0 ? '*' : ' ', item->text);
      } else {
        // The mark is drawn two columns right of the item's col on its row.
        scr_goto(static_cast<std::uint8_t>(item->col + 2), item->row);
        scr_puts(now != 0 ? "\x1b[<6V" : " ");
      }
    } else if (item != nullptr) {
      scr_show(1, 8, opt_terminal != 0 ? "\nContinuous Testing Unavailable"
                                       : "Continuous Testing Unavailable");
      std::fflush(stdout);
      sleep_ticks(kPause1s);
    } else {
      scr_show(1, 8, opt_terminal != 0 ? "Invalid Selection" : "Invalid Selection              ");
      std::fflush(stdout);
      sleep_ticks(kPause1s);
    }
  }
}

void run_continuous() {
  ask_to_run();
  std::fflush(stdout);
  KeyCode key = key_read(-1);
  if (opt_terminal != 0) std::putchar('\n');
  std::snprintf(msg_buf.data(), msg_buf.size(), "<%x>", key);
  // The key is echoed in hex to standard error; a failed write is ignored.
  if (write(2, msg_buf.data(), std::strlen(msg_buf.data())) < 0) {
  }
  if (!is_yes(key)) return;

  for (;;) {
    int selected = 0;
    int tried = 0;
    int started = 0;
    int code = 0;
    for (std::size_t index = 0; index < continuous_selected.size(); ++index) {
      if (continuous_selected[index] == 0) continue;
      ++selected;
      // A marked index past the table counts as selected but launches nothing.
      if (index < continuous_table.size()) {
        // A copy: the launcher clears the vector it is given.
        const ContinuousRow& row = continuous_table[index];
        std::copy(row.argv.begin(), row.argv.end(), launch_argv.begin());
        launch_argv[LAUNCH_SLOTS - 1] = nullptr;
        // The slot count is the number of strings in the row, e.g. 3 for row 6.
        code = launch_program(launch_argv, continuous_row_slots(row), 1);
        ++tried;
        if (launch_error == 0) ++started;
      }
      // A non-zero low byte ends the whole run. code keeps its last value across marked rows that
      // launch nothing.
      if ((code & 0xff) != 0) return;
    }
    // Checked only after a full pass over all 64 marks.
    if (selected == 0) {
      show_and_wait("No Tests Selected!!");
      return;
    }
    if (started == 0) {
      // Nothing could start: another pass would only fork again at once,
      // with no program there to take a key that ends the run.
      if (tried != 0) show_and_wait(msg_buf.data());
      return;
    }
  }
}
