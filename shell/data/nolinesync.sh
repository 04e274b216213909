#!/bin/sh
# Line-sync start script, tracking off: the time-of-day clock runs from its
# crystal; clock source 16 is the crystal.
# The suite's line-sync switch looks for "16" to tell this version of the
# script from the tracking one.
tod_source=16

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
