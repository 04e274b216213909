// The built-in tests of the production runner, and the state they share.
#pragma once

#include <cstdint>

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
// CRC-32 (IEEE) of the file read to its end; 0 when it cannot be read.
std::uint32_t flash_integrity(const char* path);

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
int fio_transact(const std::uint8_t* request, std::uint16_t request_len, std::uint8_t* reply,
                 std::uint16_t reply_len, std::uint8_t code, int row);
int fio_transact_serial(const std::uint8_t* request, std::uint16_t request_len, std::uint8_t* reply,
                        std::uint16_t reply_len, std::uint8_t code);
int test_io_loop();
int test_io_status();
int test_io_modes(int repetitions);
