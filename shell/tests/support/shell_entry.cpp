// A test entry into the shell's functions, run from the build tree by the
// shell's board tests (the real start-up and main menu are not used):
//   shell_entry [-S] [-t] ACTION WORDS...
// ACTION:
//   launch W ARG... [+ W ARG...]  launches in turn; W 1 waits, 0 does not;
//                                 "_" is an empty slot, "=x" stands for x
//                                 (so that "-c" is no option of the entry)
//   continuous ROW...             marks the rows, then run_continuous
//   select                        selection mode on a small test menu, then
//                                 the marks are logged
//   load                          the load-test menu
//   summary                       the summary test
//   menu NAME                     a test menu (processor, front-panel,
//                                 field-io, ports, async, sync, settings,
//                                 burn-in, timer), twice when MORE follows
//   edit-ip TEXT, edit-digit TEXT the entry screens; result and text logged
//   ifaddrs                       the interface listing, logged
//   current KEY                   intf_current_value, logged
//   commit-address A | commit-gateway OLD NEW | commit-netmask M |
//   commit-eth1 A M G             the interfaces-file commits, their
//                                 outcome logged ("edit=committed")
//   logging-host                  the logging host's entry and rewrite,
//                                 its outcome logged
//   start-stop                    the "Start/Stop Port 1" menu
// Results go to /tmp/entry.log, ending with "done"; then the entry waits for
// a key before it ends, so that a test can look at its children first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "continuous.h"
#include "launcher.h"
#include "loadtest.h"
#include "menus.h"
#include "netset.h"
#include "om/datamod.h"
#include "om/keys.h"
#include "om/options.h"

const char* opt_string = "SctT:";
char prog_name[32] = "ombrisca";

namespace {

void log_line(const std::string& line) {
  int fd = open("/tmp/entry.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  std::string l = line + "\n";
  if (write(fd, l.data(), l.size()) < 0) {
  }
  close(fd);
}

void log_edit(NetEdit result) {
  static constexpr const char* kNames[] = {"declined", "bad-address", "not-written", "committed"};
  log_line(std::string("edit=") + kNames[static_cast<std::size_t>(result)]);
}

const char* word(const char* w) {
  if (std::strcmp(w, "_") == 0) return nullptr;
  return w[0] == '=' ? w + 1 : w;
}

bool all_clear() {
  for (const char* s : launch_argv)
    if (s != nullptr) return false;
  return true;
}

std::string marks() {
  std::string s;
  for (std::size_t i = 0; i < CONTINUOUS_ROWS; ++i) s += continuous_selected[i] ? '1' : '0';
  return s;
}

// Three markable items, one without a mark, and the usual lines.
const MenuItem kTestItems[] = {
    {1, 2, '1', "One", &continuous_selected[0]},
    {1, 3, '2', "Two", &continuous_selected[1]},
    {1, 4, '3', "Three", &continuous_selected[2]},
    {1, 7, 'A', "Burn In    ", nullptr},
    {21, 6, 'C', "Select Continuous", nullptr},
    {21, 7, '0', "Previous Menu", nullptr},
    {1, 8, 0, "Enter Selection: ", nullptr},
    {0, 0, 0, nullptr, nullptr},
};
const MenuHeader kTestMenu{10, 1, "Test Menu", kTestItems};

}  // namespace

int main(int argc, char** argv) {
  spi_mode = 0;
  int first = opt_parse(argc, argv);
  if (dm_attach(&dm_ptr) != 0) return 2;
  dm_ptr->t38_found = spi_mode;
  if (first >= argc) return 2;
  std::string action = argv[first];
  int i = first + 1;

  if (action == "launch") {
    while (i < argc) {
      std::uint8_t wait = static_cast<std::uint8_t>(std::atoi(argv[i++]));
      launch_argv.fill(nullptr);
      int slots = 0;
      while (i < argc && std::strcmp(argv[i], "+") != 0 && slots < 4)
        launch_argv[static_cast<std::size_t>(slots++)] = word(argv[i++]);
      if (i < argc && std::strcmp(argv[i], "+") == 0) ++i;
      int result = launch_program(launch_argv, slots, wait);
      log_line("result=" + std::to_string(result) + " error=" + std::to_string(launch_error) +
               " cleared=" + (all_clear() ? "1" : "0"));
    }
  } else if (action == "continuous") {
    for (; i < argc; ++i) continuous_selected[static_cast<std::size_t>(std::atoi(argv[i]))] = 1;
    run_continuous();
  } else if (action == "select") {
    menu_draw(&kTestMenu, opt_terminal);
    toggle_continuous_selection(&kTestMenu);
    log_line("marks=" + marks());
    menu_draw(&kTestMenu, opt_terminal);
  } else if (action == "load") {
    load_test_menu();
  } else if (action == "summary") {
    log_line("result=" + std::to_string(run_summary_test()));
  } else if (action == "menu" && i < argc) {
    static const struct {
      const char* name;
      void (*run)();
    } kMenus[] = {{"processor", processor_menu},     {"front-panel", front_panel_menu},
                  {"field-io", field_io_menu},       {"ports", port_tests_menu},
                  {"async", async_loopback_menu},    {"sync", sync_loopback_menu},
                  {"settings", port_settings_menu},  {"burn-in", burn_in_menu},
                  {"timer", timer_menu}};
    for (const auto& m : kMenus) {
      if (std::strcmp(m.name, argv[i]) != 0) continue;
      m.run();
      if (i + 1 < argc && std::strcmp(argv[i + 1], "again") == 0) {
        log_line("left");
        m.run();
      }
    }
  } else if ((action == "edit-ip" || action == "edit-digit") && i < argc) {
    char text[kEditText] = {};
    std::snprintf(text, sizeof text, "%s", argv[i]);
    int r = action == "edit-ip" ? edit_ip_value(text) : edit_digit_value(text);
    log_line("result=" + std::to_string(r) + " text=[" + text + "]");
  } else if (action == "ifaddrs") {
    char mac1[80], ip1[80], mac2[80], ip2[80];
    int r = get_interface_addresses(mac1, ip1, mac2, ip2);
    log_line("result=" + std::to_string(r) + " " + mac1 + " " + ip1 + " " + mac2 + " " + ip2);
  } else if (action == "current" && i < argc) {
    char field[kEditText] = {};
    intf_current_value(argv[i], field);
    log_line(std::string("field=[") + field + "]");
  } else if (action == "commit-address" && i < argc) {
    log_edit(commit_eth0_address(argv[i]));
  } else if (action == "commit-gateway" && i + 1 < argc) {
    log_edit(commit_eth0_gateway(argv[i], argv[i + 1]));
  } else if (action == "commit-netmask" && i < argc) {
    log_edit(commit_eth0_netmask(argv[i]));
  } else if (action == "commit-eth1" && i + 2 < argc) {
    log_edit(commit_eth1(argv[i], argv[i + 1], argv[i + 2]));
  } else if (action == "logging-host") {
    log_edit(set_logging_host());
  } else if (action == "start-stop") {
    eth0_start_stop_menu();
  }
  log_line("done");
  std::fflush(stdout);
  key_read(-1);
  return 0;
}
