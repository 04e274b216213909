// Constant menu records and the routine that draws them.
#pragma once

#include <cstdint>

struct MenuItem {
  std::uint8_t col;       // 0 ends the list
  std::uint8_t row;
  std::uint8_t key;       // 0: a line of text that cannot be selected
  const char* text;
  const std::uint8_t* mark;  // drawn marked when set and non-zero
};

struct MenuHeader {
  std::uint8_t col;
  std::uint8_t row;
  const char* title;
  const MenuItem* items;
};

void menu_draw(const MenuHeader* menu, std::uint8_t terminal);
