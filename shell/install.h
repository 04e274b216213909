// Package installers and the software update menu: the controller
// application, kro and tyx packages, the suite itself and the operating
// system. Every installer stops the running suite with its package script
// first and ends in a reboot or by handing the shell's process over.
#pragma once

#include <cstdint>

// 0xAA55 from the moment an install, update, restore or burn-in boot stops
// the running suite; never cleared. While set, the shell's termination
// handler returns, so that the shell survives the suite's stop script.
extern std::uint32_t install_guard;
inline constexpr std::uint32_t kInstallGuardMark = 0xAA55;

// The update menu ("Update or Intall Menu  ").
void software_update_menu();

// kind 1: the archive is named lumexo, 2: control, 0: by what is present.
// Returns 0 when nothing was installed.
int install_controller_package(int kind);
// These return only when nothing was installed.
void install_kro_package();
void install_tyx_package();
void update_suite_package();
void update_linux();

// Syncs, writes "ok" to the watchdog, reboots, exits 0.
[[noreturn]] void watchdog_reboot();

// 0 good, 1 bad (unzip could not be started, failed, or complained), 2 the
// path is longer than 1000 characters.
int zip_is_bad(const char* path);
