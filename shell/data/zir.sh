#!/bin/sh
# zir.sh: arms or disarms the burn-in test for the controller's next start.
#   restart  the next start runs the burn-in program instead of the menu shell
#   halt     the next start runs the menu shell again
# The suite's start script reads the mark.
mark=/opt/tovrin/burnin_next

case "$1" in
restart)
	echo production > "$mark"
	sync
	;;
halt)
	rm -f "$mark"
	sync
	;;
*)
	echo "usage: $0 restart|halt" >&2
	exit 2
	;;
esac
exit 0
