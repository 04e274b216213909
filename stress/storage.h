// The stress tester's workers on what is not a serial line: a directory of
// small files, a pair of files written through to the medium, DRAM through
// anonymous mappings, and the CPU-active LED the tester's timer blinks.
#pragma once

#include <cstdint>

// Inverts /dev/cpuactive (kept open per process); returns the value written,
// 0 or 1, or -1 when the node cannot be opened or read.
int cpu_led_toggle();

// Starters; each returns the child's pid in the parent (pid_in when not 0,
// -1 when nothing started). Life cycle in worker.h.
//
// Sixteen 512-byte files "file-0000" .. "file-000F" in dir, each 256
// big-endian words of its number, read back and compared on every pass
// (type 'Y'). A directory the worker made is removed at the stop; one that
// was there stays. Links are never followed: only regular files are used.
int start_filesys(int pid_in, const char* dir);
// Two 512-byte files of 0x55 written, flushed to the medium and read back
// on every pass (type 'M'); both removed at the stop. n changes nothing.
int start_file_copy(int pid_in, const char* file1, const char* file2, long n);
// "file1:file2:n" (strtok: empty fields are skipped). Starts nothing (-1)
// for a text over 800 characters, a missing field or a file name over 299.
int file_copy_from_arg(int pid_in, const char* text);
// Maps, fills with 0xAA, checks and clears 64 KiB chunks until the DRAM
// test's stopping point for the memory total and free at the pass's start,
// then frees them all (type 'D'). read_count: chunks mapped, write_count:
// chunks tested, error1: refused mappings and bad chunks.
int start_dram(int pid_in);

// The DRAM worker's chunk size.
constexpr std::uint32_t kDramChunk = 0x10000;
