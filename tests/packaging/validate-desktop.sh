#!/usr/bin/env bash
# desktop-file-validate must accept the desktop entry without a single message.
#   validate-desktop.sh DESKTOP-FILE
source "$(dirname "$0")/common.sh"
need desktop-file-validate
file=$1

status=0
out=$(desktop-file-validate "$file" 2>&1) || status=$?
[[ -z $out ]] || printf '%s\n' "$out"
[[ $status -eq 0 ]] || fail "desktop-file-validate exited with status $status"
[[ -z $out ]] || fail "desktop-file-validate reported the messages above"
echo "desktop-file-validate: no messages for $(basename "$file")"
