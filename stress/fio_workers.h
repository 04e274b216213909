// The stress tester's field-I/O workers and exchange helpers: they count
// failed exchanges in the worker's record instead of ending the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "om/fiotest.h"

// Field-I/O buffers: one request or reply, zeroed before each request.
constexpr std::size_t kFioBuf = 64;

// The frame shapes this tester drives, by module type (a type-1 module's
// input reply is read 15 bytes long here). map_rows is filled by fio_probe.
const FioFrameShape* fio_shape_for(std::uint8_t type);

// Looks for the reply marked by `marker` (the command | 0x80) in the bytes
// received so far in one exchange. Returns 0 with the marker at byte 2
// (exact), 1 with it found at k >= 3 (*found_at = k; the reply starts at
// k - 2), -1 while it is not there. On 0 and 1 the reply gets reply_len bytes
// from the reply's start: only received ones, the rest zero.
int fio_reply_take(const std::uint8_t* got, std::size_t count, std::uint8_t marker, std::uint8_t* reply,
                   std::uint16_t reply_len, int* found_at);

// One request over the synchronous port and its reply within 24 ms, received
// in 6 ms slices. A reply found only by resynchronising counts in error1 of
// record rec. Returns 0 with a reply stored, 1 on failure.
int fio_sync_transact(const std::uint8_t* req, std::uint16_t req_len, std::uint8_t* reply,
                      std::uint16_t reply_len, int fd, int rec);

// Asks the module at addr its type (three tries, each failure in error3 of
// rec) and fills shape from it. 0 when a wiring map was chosen, 1 when not.
int fio_probe(int fd, int rec, std::uint8_t addr, std::uint8_t* reply, std::uint8_t* req,
              FioFrameShape* shape);

// Status, then each row of the shape's map: one output set, up to five input
// reads 10 ms apart until the row's inputs show. Counts write_count per set,
// read_count and verified per read, error3 per failed exchange (result 0),
// error2 and a history pair (row, input byte) per input still wrong after
// five reads. 1 after the whole map.
int fio_cycle(int fd, int rec, std::uint8_t addr, std::uint8_t* reply, std::uint8_t* req,
              const FioFrameShape& shape);

// The fitted module's type: over the synchronous port 2 (2070-8 wiring), 1
// (direct wiring) or 220; else over SPI 219 or 221; 0 when none answers.
int fio_detect_type();

// The field-I/O loop on the synchronous port of `name` ("5"): two records,
// 'F' for the module at address 20 and 'C' for address 16, probed then
// cycled on every pass. A port that does not open leaves it paused.
int start_fio_loop(int pid_in, const char* name);

// Answers field-I/O requests to address 16 on the synchronous port of `name`
// as a type-1 module would (type 'C'): '<', '1', '7' (kept as the output
// state) and '4' (the input the direct harness would bring back).
int start_fio_responder(int pid_in, const char* name);

// The field-I/O loop over SPI on the node at path (type 'L'); stays paused
// when the module there is not of type 219 or 221.
int start_spi_fio_loop(int pid_in, const char* path);
