// The install medium (a USB stick or the NFS install share, both mounted at
// /media/sda1), the browser with which the operator picks a file on it, and
// the recognition of a package by its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The server that exports the install share (the export path is fixed).
inline constexpr const char* nfs_install_server = "10.20.70.1";
inline constexpr const char* nfs_install_export = ":/linux_install";
inline constexpr const char* medium_mount_point = "/media/sda1";
inline constexpr const char* medium_package_dir = "/media/sda1/tovrin";

// 0xAA55 once the NFS share was mounted in this shell run.
extern std::uint32_t nfs_mounted;
inline constexpr std::uint32_t kNfsMountedMark = 0xAA55;

// What a path names, by the marks it holds anywhere (the directory part too),
// the controller's marks first.
enum class PackageKind : std::uint8_t { none, lumexo, control, suite, kro, tyx };
PackageKind package_kind(std::string_view path);

// An entry path ("dir/name") has room for this many characters.
inline constexpr std::size_t kEntryPathMax = 139;

// One browser line: "N)" and the name field: the name cut to 37 characters
// (bytes outside 0x20-0x7E shown as '?'), '/' for a directory or a blank,
// blanks up to 38 characters. No line end.
void browse_line(int number, std::string_view name, bool directory, std::span<char> out);

// Mounts the USB stick at /media/sda1 (the status is not looked at: a
// missing stick shows as a missing package directory).
void mount_usb_medium();
// Mounts the NFS share at /media/sda1 once per shell run, after removing the
// package archives left in /opt.
void mount_nfs_medium();

// The browser, from a start directory. 1: a package was recognised (its
// installer returned) or '0' on a full page; 0: another key at the last
// page's prompt; 3: the listing ended right after a full page; -1: the start
// directory cannot be listed; -2: a picked entry is neither a package nor a
// directory that can be listed.
int browse_install_dir(const char* start);

// Copies a picked package file into /opt and opens its installer: 2
// controller, 3 suite, 4 kro, 5 tyx, 0 not a package (also: not a regular
// file). Most installers end in a reboot or a hand-over and never return.
int install_package_file(const char* path);
