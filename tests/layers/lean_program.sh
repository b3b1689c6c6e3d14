#!/bin/sh
# The headless program loads no window, GUI, OpenGL, X, network or device-listing library (directly or
# through another).
# Usage: lean_program.sh <qvs-sim> <qvs-sim-http> <qvs-sim-window>
set -u
status=0
forbidden='libQt6(Gui|Widgets|Network|OpenGL|DBus|XcbQpa)|libGL|libEGL|libOpenGL|libX11|libxcb|libfontconfig|libfreetype'
found=$(ldd "$1" | grep -E "$forbidden")
if [ -n "$found" ]; then
    echo "FAIL: $1 loads: $found"
    status=1
fi
# Nor the device-listing library: only the window lists ports.
ldd "$1" | grep -q 'libudev' && { echo "FAIL: $1 loads libudev"; status=1; }
# The parts it hands over to have what they are for.
ldd "$2" | grep -q 'libQt6Network' || { echo "FAIL: $2 lacks Qt Network"; status=1; }
ldd "$2" | grep -qE 'libQt6(Gui|Widgets)' && { echo "FAIL: $2 loads the window's libraries"; status=1; }
ldd "$3" | grep -q 'libQt6Widgets' || { echo "FAIL: $3 lacks Qt Widgets"; status=1; }
exit $status
