// The status query (see spistat.h).
#include "spistat.h"

int loader_status_query(LoaderLink& link, std::uint32_t speed) {
  // The align command's code with a total length of 12: the loader takes it
  // as a status request; only its first 8 bytes go out.
  std::uint8_t request[kCommandLen];
  loader_command_packet(request, link.type, kCmdAlign, 12);
  std::uint8_t rx[kCommandLen + kCommandExtra];
  loader_transfer(link, request, 8, rx, 4, speed);
  loader_sleep_us(link.step_delay_us);

  std::uint8_t poll[kCommandLen];
  loader_poll_packet(poll, link.type, kCommandLen + kCommandExtra, kCommandLen);
  loader_transfer(link, poll, kCommandLen, rx, kCommandExtra, speed);
  loader_sleep_us(link.step_delay_us);

  return loader_status_answer(rx, sizeof rx);
}

int loader_status_answer(const std::uint8_t* rx, std::size_t n) {
  const int at = loader_ack_position(rx, n);
  if (at < 0 || rx[at] != kLoaderAck || at + 5 >= static_cast<int>(n)) return -1;
  return rx[at + 5];
}
