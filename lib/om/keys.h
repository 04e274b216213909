// Key input from descriptor 0 and the panel queries.
#pragma once

#include <cstdint>

#include "om/os.h"

using KeyCode = std::uint8_t;

inline constexpr KeyCode KEY_UP = 1;
inline constexpr KeyCode KEY_DOWN = 2;
inline constexpr KeyCode KEY_RIGHT = 3;
inline constexpr KeyCode KEY_LEFT = 4;
inline constexpr KeyCode KEY_ESC = 5;  // labelled "BACK" on the SPI panel
inline constexpr KeyCode KEY_NEXT = 6;
inline constexpr KeyCode KEY_YES = 7;
inline constexpr KeyCode KEY_NO = 8;
inline constexpr KeyCode KEY_AUX_ON = 9;
inline constexpr KeyCode KEY_AUX_OFF = 10;
inline constexpr KeyCode KEY_TIMEOUT = 31;
inline constexpr KeyCode KEY_NONE = 255;

// 1 after a key read that returned KEY_ESC, else 0.
extern std::uint8_t last_key_esc;
// Set once descriptor 0 reached its end (a read of nothing, a hang-up), so that
// a menu loop can tell a closed input from a time-out.
extern std::uint8_t key_input_closed;

KeyCode key_read(std::int32_t ms);
KeyCode key_wait(std::uint8_t continuous, OsTime t);
std::uint8_t spi_key_label(std::uint8_t key);
std::uint8_t spi_key_remap(std::uint8_t key);

char fp_query_a();
int fp_query_status(std::uint8_t out[6]);
int fp_query_cursor(std::uint8_t* column, std::uint8_t* row);
std::uint8_t fp_query_type();
