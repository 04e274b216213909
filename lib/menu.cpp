// Menus: constant tables drawn on the panel or printed as terminal lines.
#include "om/menu.h"

#include <cstdio>

#include "om/keys.h"
#include "om/screen.h"

namespace {

bool is_marked(const MenuItem& item) { return item.mark != nullptr && *item.mark != 0; }

void draw_on_panel(const MenuHeader& menu) {
  scr_clear();
  // The check-mark glyph is defined anew each time: the panel may have been
  // reset or redefined by a test since the last menu.
  scr_puts("\x1bP6[4;3;12;48;192;0f");
  scr_goto(menu.col, menu.row);
  scr_puts(menu.title);
  for (const MenuItem* item = menu.items; item != nullptr && item->col != 0; ++item) {
    scr_goto(item->col, item->row);
    if (item->key != 0) {
      const char label = static_cast<char>(spi_key_label(item->key));
      scr_putc(&label);
      scr_puts(is_marked(*item) ? ")\x1b[<6V" : ") ");
    }
    scr_puts(item->text);
  }
}

void print_on_terminal(const MenuHeader& menu) {
  std::printf("\n%s\n", menu.title != nullptr ? menu.title : "");
  for (const MenuItem* item = menu.items; item != nullptr && item->col != 0; ++item) {
    if (item->key != 0) std::printf("%c)%c", item->key, is_marked(*item) ? '*' : ' ');
    std::puts(item->text != nullptr ? item->text : "");
  }
}

}  // namespace

void menu_draw(const MenuHeader* menu, std::uint8_t terminal) {
  if (terminal != 0) {
    print_on_terminal(*menu);
  } else {
    draw_on_panel(*menu);
  }
}
