// Log management: starting and stopping the system log daemon, which keeps
// the local log /r0/testinfo and forwards every record to `tovlogger`, and
// clearing the local log.
#pragma once

void log_management_menu();
