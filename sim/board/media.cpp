// The install medium and the reboot stubs' mode, as a test sets them: which
// directory the mount stub mounts for the USB stick and for the NFS share,
// and whether a reboot ends the board or only records.
#include "board_protocol.h"
#include "supervisor.h"

namespace board {
namespace {

// medium usb|nfs DIR|none: a description line at run time.
void req_medium(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "medium", rest, updated)) return;
  s.opt.desc = updated;
  reply(c, "ok");
}

// reboot end|return: a description line at run time.
void req_reboot(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "reboot", rest, updated)) return;
  s.opt.desc = updated;
  reply(c, "ok");
}

// medium-path usb|nfs: asked by the mount stub; "ok" alone while absent.
void req_medium_path(Supervisor& s, Client& c, std::string_view rest) {
  const std::string* dir = rest == "usb" ? &s.opt.desc.medium_usb : rest == "nfs" ? &s.opt.desc.medium_nfs : nullptr;
  if (dir == nullptr) return reply(c, "err usage: medium-path usb|nfs");
  reply(c, dir->empty() ? "ok" : "ok " + boardproto::escape(*dir));
}

constexpr ControlRequest kMediaRequests[] = {
    {"medium", req_medium},
    {"reboot", req_reboot},
    {"medium-path", req_medium_path},
};

}  // namespace

std::span<const ControlRequest> media_requests() { return kMediaRequests; }

}  // namespace board
