// Operating-system service layer: every call returns 0 or an error number and
// hands results back through out-parameters; time values are OsTime words.
#pragma once

#include <cstdint>
#include <ctime>

// Bit 31 marks the suite's unit; the low 31 bits count 1/256 s.
using OsTime = std::uint32_t;

// Files and processes.
int os_open(const char* path, std::uint32_t mode, int* fd);
int os_open_create(const char* path, std::uint32_t mode, int* fd);
int os_create(const char* path, std::uint32_t attributes, int* fd, std::uint32_t permissions,
              std::uint32_t size);
int os_close(int fd);
int os_close_dup(int fd);
// count: in, the buffer size; out, read's result (bytes, 0 at end of file, -1 as 0xffffffff on error).
int os_read(int fd, void* buffer, std::uint32_t* count);
// The whole block or an error: a write that stops part-way is not a success.
int os_write(int fd, const void* buffer, std::uint32_t count);
// os_seek, os_gs_size, os_readln and os_writeln return errno as the call left
// it, without clearing it first: a caller that must tell clears errno itself.
int os_seek(int fd, std::int32_t offset);
int os_delete(const char* path);
int os_gs_size(int fd, std::int32_t* size);
int os_gs_ready(int fd, std::uint32_t* count);
[[noreturn]] void os_exit(int status);
int os_wait(int pid, int* status);
int os_readln(const char* path, char* buffer, std::uint32_t count);
int os_writeln(const char* path, const char* text);
int copy_name16(char* field16, const char* source);

// Time and signals.
int os_sleep(const OsTime* t);
int sleep_ticks(OsTime t);
int sleep_ms(std::uint32_t ms);
int os_alarm_set(std::uint32_t* alarm_id, std::uint32_t signal_code, OsTime period);
int os_alarm_delete(std::uint32_t alarm_id);
unsigned os_alarm_seconds(std::uint32_t ignored, unsigned seconds);
unsigned os_alarm_clear(std::uint32_t ignored);
int os_intercept(void (*handler)(int));
void alarm_handler(int signal_number);
int os_get_time(std::uint32_t ignored, std::uint32_t* time, std::uint32_t* date, std::uint16_t* day,
                std::uint32_t* tick);
void os_get_tm(struct tm* out);
int os_set_tm(struct tm* in);
int stdin_poll(int ms);

// Memory. Addresses are pointer-sized: 32 bits on the controller.
int os_mem_request(std::uint32_t size, std::uintptr_t* address, std::uint32_t ignored);
int os_mem_return(std::uint32_t size, std::uintptr_t address);
void os_mem_info(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t* total, std::uint32_t* free_bytes);

// Modem lines of a serial port.
int port_set_rts(int fd, int on);
int os_rts_on(int fd);
int os_rts_off(int fd);
int port_get_cts(int fd);
int port_get_dcd(int fd);
int port_get_dsr(int fd);

// Calls kept so that code written against the older call set works unchanged;
// on Linux they do nothing and return 0.
int getstat(int code, int fd, void* buffer);
int setstat(int code, int fd, void* buffer);
int _os_gs_popt(int fd, void* buffer, std::uint32_t size);
int _os_ss_popt(int fd, void* buffer, std::uint32_t size);
int os_intercept_return();
int os_noop_a();
int os_noop_b(std::uint8_t);
int os_noop_c(std::uint32_t);
int os_noop_d(std::uint32_t);
int os_noop_e(std::uint32_t);
int os_noop_f(std::uint32_t);
int os_noop_g(std::uint32_t);
int os_noop_h(std::uint32_t);
int os_noop_i(std::uint32_t);
int os_noop_k(std::uint32_t, std::uint32_t);
int os_noop_j(std::uint32_t, std::uint32_t, std::uint32_t);
int os_noop_m(std::uint32_t, std::uint32_t, std::uint32_t);
int os_noop_n(std::uint32_t, std::uint32_t, std::uint32_t);
