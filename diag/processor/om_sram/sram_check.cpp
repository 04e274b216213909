/*
 * Runs the SRAM test's steps in order. sram_find_fs picks a mount with statvfs, falling back to
 * the second one; sram_fill writes the 500-byte pattern below its limit; sram_verify reads the
 * file back against the same sram_pattern; and sram_outcome weighs the fill's error and count
 * against the read-back. The two text functions format the failures these steps report.
 */
#include "sram_check.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "om/os.h"

namespace {

// Sizes are block counts times f_bsize in 64 bits, and a failure changes only error. One block is
// kept spare: 4096 free in 4096-byte blocks gives limit 0, and nothing free gives -4096.
bool query(const char* dir, SramFs& fs) {
  struct statvfs v {};
  if (statvfs(dir, &v) != 0) {
    fs.error = errno;
    return false;
  }
  const std::int64_t block = static_cast<std::int64_t>(v.f_bsize);
  fs.error = 0;
  fs.total = static_cast<std::int64_t>(v.f_blocks) * block;
  fs.free = static_cast<std::int64_t>(v.f_bfree) * block;
  fs.limit = fs.free - block;
  return true;
}

}  // namespace

// If both queries fail, the result names the fallback and carries its errno.
SramFs sram_find_fs(const char* primary, const char* primary_file, const char* fallback,
                    const char* fallback_file) {
  SramFs fs{0, primary, primary_file, 0, 0, 0};
  if (query(primary, fs)) return fs;
  fs.dir = fallback;
  fs.file = fallback_file;
  query(fallback, fs);
  return fs;
}

// A block is counted first and written only if its end stays strictly below the limit: limit 1001
// gives 1000, and limit 1000 gives 500. A failed write returns with its block already counted.
int sram_fill(int fd, std::int64_t limit, std::int64_t* written) {
  *written = 0;
  for (;;) {
    *written += SRAM_BLOCK;
    if (limit <= *written) {
      *written -= SRAM_BLOCK;
      return 0;
    }
    int error = os_write(fd, sram_pattern.data(), SRAM_BLOCK);
    if (error != 0) return error;
  }
}

SramCheck sram_verify(int fd, std::int64_t limit) {
  SramCheck check{SramVerdict::done, 0, 0, 0, 0};
  std::array<std::uint8_t, SRAM_BLOCK> buf{};
  bool running = true;
  while (running) {
    // Cleared before each read: a short read must not compare stale bytes.
    buf.fill(0);
    std::uint32_t count = SRAM_BLOCK;
    const int error = os_read(fd, buf.data(), &count);
    const std::int32_t n = static_cast<std::int32_t>(count);
    // The block that reaches the limit is still compared before the loop ends.
    if (n <= 0 || check.verified + n >= limit) running = false;
    if (error != 0) {
      check.verdict = SramVerdict::read_failed;
      check.error = error;
      return check;
    }
    if (n <= 0) break;
    const std::size_t len = static_cast<std::size_t>(n);
    // The common case, a whole block from the start of a block, in one compare.
    if (check.verified % SRAM_BLOCK == 0 && len == SRAM_BLOCK &&
        std::memcmp(buf.data(), sram_pattern.data(), SRAM_BLOCK) == 0) {
      check.verified += SRAM_BLOCK;
      continue;
    }
    // Bytes are checked against (offset mod 500) mod 256, so short or misaligned reads still
    // compare right; index counts from the start of this read.
    for (std::size_t i = 0; i < len; ++i) {
      if (buf[i] != static_cast<std::uint8_t>((check.verified % SRAM_BLOCK) % 256)) {
        check.verdict = SramVerdict::mismatch;
        check.value = buf[i];
        check.index = static_cast<int>(i);
        return check;
      }
      ++check.verified;
    }
  }
  return check;
}

// written is tested before the counts, or an empty fill and an empty read-back would match as a
// pass.
SramOutcome sram_outcome(int write_error, std::int64_t written, const SramCheck& check) {
  if (write_error != 0) return SramOutcome::write_failed;
  if (check.verdict != SramVerdict::done) return SramOutcome::check_failed;
  if (written <= 0) return SramOutcome::no_room;
  return check.verified == written ? SramOutcome::pass : SramOutcome::short_read;
}

void sram_outcome_text(SramOutcome outcome, const SramFs& fs, std::int64_t written, const SramCheck& check,
                       std::span<char> out) {
  if (out.empty()) return;
  out[0] = '\0';
  if (outcome == SramOutcome::no_room)
    std::snprintf(out.data(), out.size(), "Fail: No room on %s: %lld bytes free", fs.dir,
                  static_cast<long long>(fs.free));
  else if (outcome == SramOutcome::short_read)
    std::snprintf(out.data(), out.size(), "Fail: Verified %lld of %lld bytes", static_cast<long long>(check.verified),
                  static_cast<long long>(written));
}

void sram_check_text(const SramCheck& check, std::span<char> out) {
  switch (check.verdict) {
    case SramVerdict::read_failed:
      std::snprintf(out.data(), out.size(), "Fail: error reading file: %d %lld", check.error,
                    static_cast<long long>(check.verified));
      break;
    case SramVerdict::mismatch:
      std::snprintf(out.data(), out.size(), "Fail: validation file: %lld %d %d",
                    static_cast<long long>(check.verified), check.value, check.index);
      break;
    case SramVerdict::done:
      if (!out.empty()) out[0] = '\0';
      break;
  }
}
