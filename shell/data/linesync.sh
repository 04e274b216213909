#!/bin/sh
# Line-sync start script, tracking on: the time-of-day clock follows the
# A/C line frequency.
# The suite's line-sync switch tells the two versions of this script apart
# by a text that only the other version holds.
tod_source=line

case "$1" in
start|restart)
	logger -t linesync "time-of-day clock source: $tod_source"
	;;
stop)
	;;
*)
	echo "usage: $0 start|stop|restart" >&2
	exit 2
	;;
esac
exit 0
