#!/bin/sh
# Runs one test's command in a scratch folder of its own, so that nothing the test or a program it
# starts writes lands in the home or the temporary folder of whoever runs the tests (a file
# dialog's state in ~/.config, a virtual X server's authority file, Qt's runtime folder):
#
#   run-in-scratch.sh NAME COMMAND [ARGUMENTS...]
#
# makes $TMPDIR/vr-NAME.XXXXXX (/tmp when TMPDIR is unset) with a home, the XDG folders, a runtime
# folder (private, as the XDG rules want it) and a temporary folder open to all as /tmp is (a test
# running as root lets another user write there), points HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
# XDG_DATA_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR and TMPDIR there, and runs the command. The folder
# goes when the command passes (or says, by 77, that it could not judge); when it fails, it stays
# with what the test left there (an end-to-end test's logs), and the last line says where.
set -u
if [ $# -lt 2 ]; then
    echo "usage: run-in-scratch.sh NAME COMMAND [ARGUMENTS...]" >&2
    exit 2
fi
name=$1
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vr-$name.XXXXXX") || exit 1
mkdir -p "$scratch/home/.config" "$scratch/home/.cache" "$scratch/home/.local/share" \
    "$scratch/home/.local/state" "$scratch/runtime" "$scratch/tmp" || exit 1
chmod 755 "$scratch"
chmod 700 "$scratch/runtime"
chmod 1777 "$scratch/tmp"
HOME=$scratch/home
XDG_CONFIG_HOME=$HOME/.config
XDG_CACHE_HOME=$HOME/.cache
XDG_DATA_HOME=$HOME/.local/share
XDG_STATE_HOME=$HOME/.local/state
XDG_RUNTIME_DIR=$scratch/runtime
TMPDIR=$scratch/tmp
export HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_RUNTIME_DIR TMPDIR
"$@"
status=$?
if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then
    rm -rf "$scratch"
else
    echo "run-in-scratch: $name failed (exit $status); its scratch folder stays: $scratch" >&2
fi
exit "$status"
