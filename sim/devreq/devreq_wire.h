// Wire format between the preload library and the board's request server.
//
// The preload may run inside a 32-bit big-endian powerpc program under
// qemu-user while the server is a 64-bit little-endian host program, so
// nothing here depends on byte order, word size or struct layout: integers
// are written big-endian byte by byte, request codes are the controller's
// numbering (the preload translates its own architecture's codes), and
// argument records are flattened field by field.
//
// Frame: u32 length of the body, then the body.
//   request body: u8 version, i32 pid, u32 code, u64 rdev, u16 path length,
//                 path bytes, u32 argument length, argument bytes
//   reply body:   u8 passthrough, i32 result, u32 error (wire numbering),
//                 u32 out length, out bytes
//
// Arguments by code (in = request argument, out = reply argument):
//   kTiocmget                        in: none         out: u32 bits
//   kTiocmset, kTiocmbis, kTiocmbic  in: u32 bits     out: none
//   kSyncMode                        in: 4 bytes      out: none
//   kSpiWrMode, kSpiWrBits           in: u8           out: none
//   kSpiRdMode, kSpiRdBits           in: none         out: u8
//   kSpiWrSpeed                      in: u32          out: none
//   kSpiRdSpeed                      in: none         out: u32
//   kSpiMessage1                     in: u32 speed_hz, u8 bits_per_word,
//                                        u8 cs_change, u16 delay_usecs,
//                                        u32 len, then len tx bytes (absent
//                                        when len is above kMaxSpiLen)
//                                    out: len rx bytes
//   kDatakeyPrepare                  in: u64 argument value   out: none
//   kRtcRead                         in: none         out: nine u32 fields of
//                                        struct rtc_time, in its order
//   kTodSetSource ... kTodCancelChange  in: u64 argument value   out: none
//
// Header-only and free of the C++ library: the preload includes it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace devreq::wire {

inline constexpr uint8_t kVersion = 1;
inline constexpr uint32_t kMaxBody = 16384;     // larger frames break the connection
inline constexpr uint32_t kMaxPath = 1024;
inline constexpr uint32_t kMaxSpiLen = 4096;    // spidev's default buffer size

// Request codes as the controller's kernel numbers them (powerpc ioctl
// encoding: direction bits 0x20000000 none, 0x40000000 read, 0x80000000 write).
inline constexpr uint32_t kTiocmget = 0x5415;
inline constexpr uint32_t kTiocmbis = 0x5416;
inline constexpr uint32_t kTiocmbic = 0x5417;
inline constexpr uint32_t kTiocmset = 0x5418;
inline constexpr uint32_t kSyncMode = 0x40047300;    // the synchronous driver's mode block
// A mode block under request number 0, which no driver of the board knows:
// offered so that the request log shows it, then refused as the driver would.
inline constexpr uint32_t kSyncModeZero = 0;
inline constexpr uint32_t kSpiRdMode = 0x40016b01;
inline constexpr uint32_t kSpiWrMode = 0x80016b01;
inline constexpr uint32_t kSpiRdBits = 0x40016b03;
inline constexpr uint32_t kSpiWrBits = 0x80016b03;
inline constexpr uint32_t kSpiRdSpeed = 0x40046b04;
inline constexpr uint32_t kSpiWrSpeed = 0x80046b04;
inline constexpr uint32_t kSpiMessage1 = 0x80206b00;
inline constexpr uint32_t kDatakeyPrepare = 6;       // only on /dev/datakey
inline constexpr uint32_t kRtcRead = 0x40247009;     // RTC_RD_TIME, only on /dev/misc/rtc
// The TOD device's requests take their argument by value (only on /dev/tod).
// Programs issue these literal numbers on every architecture: built with the
// host's _IO/_IOW they would be other requests (_IO('T', 2) is TCSETS there).
inline constexpr uint32_t kTodSetSource = 0x80045401;
inline constexpr uint32_t kTodGetSource = 0x20005402;
inline constexpr uint32_t kTodGetFrequency = 0x20005403;
inline constexpr uint32_t kTodRequestTick = 0x80045404;
inline constexpr uint32_t kTodCancelTick = 0x20005405;
inline constexpr uint32_t kTodRequestChange = 0x80045406;
inline constexpr uint32_t kTodCancelChange = 0x20005407;
inline constexpr uint32_t kTodRequests[] = {kTodSetSource,   kTodGetSource,     kTodGetFrequency,
                                            kTodRequestTick, kTodCancelTick,    kTodRequestChange,
                                            kTodCancelChange};

inline constexpr const char kDatakeyPath[] = "/dev/datakey";
inline constexpr const char kRtcPath[] = "/dev/misc/rtc";
inline constexpr const char kTodPath[] = "/dev/tod";

// The board's physical memory as the preload reports it to the programs
// (sysconf's page counts, get_phys_pages, get_avphys_pages, sysinfo): one
// line "TOTAL FREE" in decimal bytes, which the board rewrites when a test
// changes it. Without the file the machine's own figures pass through.
inline constexpr const char kMemoryFacts[] = "/run/boardsim/memory";

// Modem-line bits (identical on both architectures).
inline constexpr uint32_t kModemDtr = 0x002;
inline constexpr uint32_t kModemRts = 0x004;
inline constexpr uint32_t kModemCts = 0x020;
inline constexpr uint32_t kModemCar = 0x040;
inline constexpr uint32_t kModemDsr = 0x100;
inline constexpr uint32_t kModemDriven = kModemDtr | kModemRts;

inline constexpr size_t kSpiHeaderLen = 4 + 1 + 1 + 2 + 4;

// Error numbers on the wire (the Linux generic numbering); anything else
// travels as EIO.
struct ErrPair {
  uint32_t wire;
  int local;
};
inline constexpr ErrPair kErrors[] = {
    {5, EIO}, {6, ENXIO}, {14, EFAULT}, {19, ENODEV}, {22, EINVAL},
    {25, ENOTTY}, {90, EMSGSIZE}, {95, EOPNOTSUPP},
};

inline uint32_t err_to_wire(int local) {
  for (const ErrPair& e : kErrors)
    if (e.local == local) return e.wire;
  return 5;
}

inline int err_from_wire(uint32_t wire) {
  for (const ErrPair& e : kErrors)
    if (e.wire == wire) return e.local;
  return EIO;
}

inline void put_u8(uint8_t* p, uint8_t v) { p[0] = v; }
inline void put_u16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void put_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline void put_u64(uint8_t* p, uint64_t v) {
  put_u32(p, uint32_t(v >> 32));
  put_u32(p + 4, uint32_t(v));
}
inline uint16_t get_u16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t get_u32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t get_u64(const uint8_t* p) { return (uint64_t(get_u32(p)) << 32) | get_u32(p + 4); }

}  // namespace devreq::wire
