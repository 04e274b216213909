// The built-in tests of the production runner, and the state they share.
#pragma once

#include <cstdint>
#include <span>

// The descriptor of the device under test: open only inside one routine, -1
// otherwise (never closed twice: a stale number may belong to someone else).
extern int prod_fd;
void prod_fd_close();

// System, memory, datakey and flash.
int test_cpu_os();
int test_dram();
int test_sram();
int test_datakey();
int test_flash();
extern std::uint32_t flash_ref;
extern std::uint8_t flash_ref_taken;
// The flash integrity value: CRC-32 (IEEE) of the file read to its end, or
// the error of the open or read that failed (then no value).
enum class FlashStep : std::uint8_t { open, read };
struct FlashIntegrity {
  std::uint32_t value;
  FlashStep step;  // the step that failed, when error is set
  int error;       // 0, or its error number
};
FlashIntegrity flash_integrity(const char* path);

// The runner's SIGALRM intercept: passes signals as alarm_handler does, and
// ends the run when the port guard finds a modem-line request still blocked
// at its second tick (the test's failure reported first).
void prod_alarm_handler(int signal_number);

// The port loopback family.
int port_set_raw_async(int fd);
int port_test_finish(const char* message, int close_level, int row);
int port_loopback(const char* device, int row);
int port_pair_loopback(const char* device_a, const char* device_b, int row);
int test_sp1_loop();
int test_sp2_loop();
int test_sp3_loop();
int test_sp4_loop();
int test_sp5_loop();
int test_sp8_loop();
int test_sp1s_loop();
int test_sp2s_loop();
int test_sp3s_loop();
int test_sp5s_loop();
int test_sp8s_loop();
int test_sp3s_5s();

// Field I/O.
extern std::uint32_t fio_retries;
// What one read of a serial reply brought (got: the bytes read): the reply
// with the expected code, nothing, or a wrong reply (another code, or too
// few bytes to hold one).
enum class FioReplyKind : std::uint8_t { reply, nothing, wrong };
FioReplyKind fio_reply_check(std::span<const std::uint8_t> got, std::uint8_t code);
int fio_transact(const std::uint8_t* request, std::uint16_t request_len, std::uint8_t* reply,
                 std::uint16_t reply_len, std::uint8_t code, int row);
int fio_transact_serial(const std::uint8_t* request, std::uint16_t request_len, std::uint8_t* reply,
                        std::uint16_t reply_len, std::uint8_t code);
int test_io_loop();
int test_io_status();
int test_io_modes(int repetitions);
