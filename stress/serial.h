// The stress tester's serial workers (consumer, loop, echo, producer), the
// frame generators they are given, and the small helpers the other workers
// use too: speed maps, sleeps, the tester's random numbers, port opening.
#pragma once

#include <array>
#include <cstdint>

// A frame generator and verifier in one. received == nullptr: writes a new
// frame (at most `length` bytes wanted) into frame and returns its length.
// Otherwise: compares `length` received bytes with frame and returns 0 when
// good, else the 1-based position of the first bad byte.
using frame_fn = int (*)(const std::uint8_t* received, std::uint8_t* frame, int length);

// Bit rate <-> speed code: 1200 9, 2400 11, 4800 12, 9600 13, 38400 15,
// 57600 16, 115200 17, 153600 32, 614400 33. Unknown rates give 9, unknown
// codes give 1.
int baud_to_speed_code(int rate);
int speed_code_to_baud(int code);

// Sleeps the whole time even when signals interrupt it; returns 0.
int sleep_us(std::uint32_t us);

// The tester's own random numbers: one seed per process, 1 at start, so
// every worker draws the same sequence.
int stress_rand();
void stress_srand(std::uint32_t seed);

int open_rw(const char* path, int flags);
// The worker's port /dev/sp<name>, raw 8N1 at speed_code; with opt_h set the
// synchronous variant instead. Port 1 drops to 9600 bit/s for the rest of the
// process when the field-I/O module is type 219 and the speed is 115200.
// Returns the descriptor or -1.
int stress_port_open(const char* name, int flags);
// /dev/sp<name>s, raw, at the field-I/O link speed and mode; -1 on failure.
int sync_port_open(const char* name);

// The 240 bytes random frames are cut from (12 rows of 20).
extern const std::array<std::uint8_t, 240> frame_table;

// 16 bytes ')' as generator; as verifier the first bad byte of up to 512.
int pattern_paren(const std::uint8_t* received, std::uint8_t* frame, int length);
// Frames cut from frame_table at a random start (see random_frame_at).
int pattern_random_frames(const std::uint8_t* received, std::uint8_t* frame, int length);
// The frame cut at table position start: bytes up to the next zero, the table
// end or table position min(length, 512); fewer than 3 give ")('". With opt_h
// the first three bytes become the HDLC header 17 00 03. Returns the length.
int random_frame_at(unsigned start, std::uint8_t* frame, int length);

// The loop's wait after each frame: (frame_len + 33) character times at the
// speed code's rate, at least 2000 µs.
std::uint32_t loop_pacing_us(int frame_len, int speed_code);

// Worker starters (life cycle in worker.h). Each returns, in the parent, the
// child's pid (pid_in when that is not 0; -1 when nothing started).
int start_consume(int pid_in, const char* port, frame_fn verify);
// A loop between ports x and y; two records when they differ (first x -> y,
// second y -> x).
int start_loop(int pid_in, const char* x, const char* y, frame_fn fn);
int start_echo(int pid_in, const char* port, frame_fn ignored);
int start_produce(int pid_in, const char* port, frame_fn make);
// The -P option: starts a producer when the port rules allow (ports 3 and 5
// only while port5_owner is 0; 5 then becomes owned) and writes its report
// id (1 -> 2, 2 -> 3, 3 -> 1, 5 -> 0, other -> 4); returns that id, 0 when
// nothing started.
int start_produce_for_port(int ignored, int pid_in, const char* port, frame_fn make);
