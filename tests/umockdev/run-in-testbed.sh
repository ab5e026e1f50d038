#!/bin/sh
# run-in-testbed.sh WRAPPER PROGRAM [ARGUMENTS...]
# Runs a test program with umockdev's preload library in front of every other library
# (WRAPPER is umockdev-wrapper), so that its /sys and /dev and the ioctl()s on emulated device
# nodes reach the testbed the program builds. The AddressSanitizer runtime insists on coming
# first in the library list; with the preload in front it would refuse to start, so that check
# is turned off (the preload only forwards to the next definition, which is ASan's).
wrapper=$1
shift
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec "$wrapper" "$@"
