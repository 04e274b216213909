// Board tests of the keypad/display worker on a panel at either of its line
// speeds, whoever starts the worker (a test, or production with its plan).
#pragma once

#include <functional>
#include <string>

#include "board_client.h"

struct PanelSpeedCase {
  const char* speed;  // the panel's line speed, set on the board
  const char* key;    // pressed once the worker's first letter line shows
  const char* echo;   // the worker's answer to it
};
inline constexpr PanelSpeedCase kPanelSpeedCases[] = {{"115200", "NEXT", "3 NEXT"},
                                                       {"38400", "YES", "3 YES"}};

// One case: the panel set to the case's speed, the worker started until its
// first letter line shows, the key pressed and its echo shown. start starts
// the worker, stop ends the start of a worker whose line never showed; the
// test ends the last start itself. Returns "" when all went well, else what
// failed. The speed guess must see the panel's answer within 8 ms and a busy
// machine may miss it, so up to three starts are made; a fixed speed misses
// every time.
inline std::string panel_speed_case(boardclient::Board& board, const PanelSpeedCase& c,
                                    const std::function<void()>& start,
                                    const std::function<void()>& stop) {
  const std::string letters(40, 'A');
  const std::string at = std::string(" at ") + c.speed + "\n";
  if (!boardclient::board_panel_line(board, std::string("speed ") + c.speed)) return board.error;
  // An earlier case's key cleared its letter line.
  if (!boardclient::board_wait_gone(board, 0, letters)) return "a letter line stays" + at;
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    start();
    shown = boardclient::board_wait_text(board, 0, letters, 30000);
    if (!shown) stop();
  }
  if (!shown) return "no letter line" + at + boardclient::board_screen_dump(board);
  if (!boardclient::board_press(board, c.key)) return board.error;
  if (!boardclient::board_wait_text(board, 0, c.echo))
    return std::string("no \"") + c.echo + "\"" + at + boardclient::board_screen_dump(board);
  return "";
}
