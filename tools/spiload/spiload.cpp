// spiload's block sequences (see spiload.h).
#include "spiload.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

std::uint32_t block_address(int block) { return static_cast<std::uint32_t>(block) * kBlockSize; }

// A control command and its poll, text before the command and after it.
bool control(LoaderLink& link, const char* before, std::uint8_t sub, std::uint32_t argument, const char* after,
             unsigned wait_steps, std::uint32_t speed) {
  std::uint8_t packet[kCommandLen];
  std::uint8_t rx[kMaxTransfer];
  loader_command_packet(packet, link.type, kCmdControl, kCommandLen + kCommandExtra, sub, argument);
  if (before) std::fputs(before, stdout);
  return loader_exchange(link, packet, kCommandLen, kCommandExtra, PollKind::command, wait_steps, speed, rx,
                         after);
}

// Sends the block's 16 chunks into the loader's page buffer.
bool write_chunks(LoaderLink& link, const ImageBlock& b, std::uint32_t speed) {
  std::uint8_t packet[kWriteChunkLen];
  std::uint8_t rx[kMaxTransfer];
  for (std::size_t k = 0; k < kBlockSize / kChunkBytes; ++k) {
    loader_write_chunk_packet(packet, link.type, b.data.data() + k * kChunkBytes);
    std::fputs("Write Chunk ", stdout);
    if (!loader_exchange(link, packet, kWriteChunkLen, 0, PollKind::write_chunk, 1, speed, rx, "Ack\n"))
      return false;
  }
  return true;
}

// Reads the 16 chunks back and compares them with the block: 0, nak_code
// when a read is not acknowledged, mismatch_code at the first difference
// (with the read-back line when report is set).
int read_back(LoaderLink& link, const ImageBlock& b, std::uint32_t speed, const char* before, const char* after,
              int nak_code, int mismatch_code, bool report) {
  std::uint8_t packet[kReadRequestLen];
  std::uint8_t rx[kMaxTransfer];
  for (std::size_t k = 0; k < kBlockSize / kChunkBytes; ++k) {
    loader_read_request_packet(packet, link.type);
    if (before) std::fputs(before, stdout);
    if (!loader_exchange(link, packet, kReadRequestLen, kReadRequestExtra, PollKind::read_chunk, 1, speed, rx,
                         after))
      return nak_code;
    for (std::size_t i = 0; i < kChunkBytes; ++i) {
      const std::uint8_t got = rx[kReadDataAt + i];
      const std::uint8_t want = b.data[k * kChunkBytes + i];
      if (got == want) continue;
      if (report)
        std::printf("read failed at %d <flsh=0x%x 0x%x=ref> of index %d\n", static_cast<int>(k * kChunkBytes + i),
                    got, want, static_cast<int>(k));
      return mismatch_code;
    }
  }
  return 0;
}

// True when the power-down node reads a 0 byte: the supply is failing and
// block 0, which holds the reset vectors, must not be programmed now. A
// node that reads nothing lets the write go on.
bool power_failing(int powerdown_fd) {
  std::uint8_t state = 1;
  return powerdown_fd >= 0 && read(powerdown_fd, &state, 1) == 1 && state == 0;
}

}  // namespace

int loader_write_block(LoaderLink& link, int block, const ImageBlock& b, std::uint32_t speed, int powerdown_fd) {
  std::printf("Block %d to write\n", block);
  if (!control(link, "Set add ", kSubSetAddress, block_address(block), ", ACK\n ", 1, speed)) return kSetAddressNak;
  if (!write_chunks(link, b, speed)) return kWriteChunkNak;

  if (block == 0) {
    if (!control(link, "Reset Pointer ", kSubResetPointer, 0, ", ack\n", 1, speed)) return kResetPointerNak;
    if (int r = read_back(link, b, speed, "Read Chunk ", " ack\n", kBufferReadNak, kBufferMismatch, false)) return r;
    if (power_failing(powerdown_fd)) return kPowerFailing;
    // The loader restarts on the new vectors: there is nobody to answer a poll.
    std::uint8_t packet[kCommandLen];
    std::uint8_t rx[kCommandLen + kCommandExtra];
    loader_command_packet(packet, link.type, kCmdControl, kCommandLen + kCommandExtra, kSubProgramVectors);
    std::fputs("Program Vectors ", stdout);
    loader_transfer(link, packet, kCommandLen, rx, kCommandExtra, speed);
    loader_sleep_us(std::uint64_t{link.step_delay_us} * 2);
    return 0;
  }

  if (!control(link, "Erase ", kSubErase, 0, " ack\n ", 2, speed)) return kEraseNak;
  if (!control(link, "Program ", kSubProgram, 0, ", ack\n", 2, speed)) return kProgramNak;
  if (!control(link, "Set Address ", kSubSetAddress, block_address(block), ", ack\n", 1, speed))
    return kSecondSetAddressNak;
  return read_back(link, b, speed, "Read Chunk ", ",ack\n", kReadChunkNak, kReadMismatch, true);
}

int loader_verify_block(LoaderLink& link, int block, const ImageBlock& b, std::uint32_t speed) {
  std::printf("Block %d to verify\n", block);
  if (!control(link, nullptr, kSubSetAddress, block_address(block), nullptr, 1, speed)) return kSecondSetAddressNak;
  return read_back(link, b, speed, nullptr, nullptr, kReadChunkNak, kReadMismatch, true);
}

int loader_block_j(LoaderLink& link, int block, std::uint32_t speed) {
  return control(link, nullptr, kSubBlockJ, block_address(block), nullptr, 1, speed) ? 0 : kSetAddressNak;
}

void loader_usage(const char* reason) {
  std::printf("<%s>\n", reason);
  std::printf("usage: -d spidev -f filename -c cputype [-sbaud] [-v] for verify\n");
  std::printf("usage: cputypes... spi, fio, fp\n");
  std::exit(1);
}
