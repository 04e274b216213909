#include "eprom_sum.h"

#include <cerrno>
#include <cstdio>

namespace {

// Adds bytes until end of file, a zero byte (added too), or, with a limit of
// zero or more, until the count reaches the limit. 0, or the read's error.
int sum_pass(std::FILE* f, std::int32_t limit, EpromPass* pass) {
  for (;;) {
    if (limit >= 0 && pass->count >= limit) return 0;
    errno = 0;
    int c = std::fgetc(f);
    if (c == EOF) {
      if (std::ferror(f) == 0) return 0;
      return errno != 0 ? errno : EIO;
    }
    pass->sum = static_cast<std::uint16_t>(pass->sum + static_cast<unsigned>(c));
    ++pass->count;
    if (c == 0) return 0;
  }
}

}  // namespace

EpromResult eprom_checksum(const char* path) {
  EpromResult r{EpromStatus::done, 0, {0, 0}, {0, 0}};

  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    r.status = EpromStatus::first_open_failed;
    r.error = errno;
    return r;
  }
  int error = sum_pass(f, -1, &r.first);
  std::fclose(f);
  if (error != 0) {
    r.status = EpromStatus::read_failed;
    r.error = error;
    return r;
  }
  if (r.first.count == 0) return r;

  f = std::fopen(path, "r");
  if (f == nullptr) {
    r.status = EpromStatus::second_open_failed;
    r.error = errno;
    return r;
  }
  error = sum_pass(f, r.first.count, &r.second);
  std::fclose(f);
  if (error != 0) {
    r.status = EpromStatus::read_failed;
    r.error = error;
  }
  return r;
}

void eprom_failure_text(const EpromResult& r, std::span<char> out) {
  switch (r.status) {
    case EpromStatus::first_open_failed:
      std::snprintf(out.data(), out.size(), "Fail: Error opening BootRom file: %d", r.error);
      break;
    case EpromStatus::second_open_failed:
      std::snprintf(out.data(), out.size(), "Fail: Error opening BootRom dev: %d", r.error);
      break;
    case EpromStatus::read_failed:
      std::snprintf(out.data(), out.size(), "Fail: Error reading BootRom dev: %d", r.error);
      break;
    case EpromStatus::done:
      if (!out.empty()) out[0] = '\0';
      break;
  }
}

void eprom_checksum_text(const EpromResult& r, std::span<char> out) {
  std::snprintf(out.data(), out.size(), "Boot-ROM Checksum: %04x", unsigned{r.second.sum});
}

void eprom_verdict_text(const EpromResult& r, std::span<char> out) {
  // A first pass that read no byte compared nothing: an empty or unreadable
  // boot ROM is no pass, although both sums are 0.
  if (r.first.count > 0 && r.first.sum == r.second.sum) {
    std::snprintf(out.data(), out.size(), "u-boot verify PASS");
  } else {
    std::snprintf(out.data(), out.size(), "u-boot verify FAIL %x %x %x", unsigned{r.first.sum},
                  static_cast<unsigned>(r.first.count), static_cast<unsigned>(r.second.count));
  }
}
