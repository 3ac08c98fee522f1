#!/usr/bin/env bash
# Debian's package checker finds no error and no warning in the package (informational tags
# are listed, not failed on).
#   check-lintian.sh OUT-DIR VERSION
source "$(dirname "$0")/common.sh"
need lintian
out=$1 version=$2
deb=$(deb_file "$out" "$version")
[[ -f $deb ]] || fail "$deb is missing"

tags=$(lintian --display-level '>=pedantic' --fail-on none "$deb" 2>&1) ||
  { printf '%s\n' "$tags"; fail "lintian could not check $deb"; }
printf '%s\n' "$tags"
bad=$(grep -E '^[EW]: ' <<<"$tags" || true)
[[ -z $bad ]] || fail "lintian reports errors or warnings: $bad"
echo "$(basename "$deb"): no lintian errors or warnings"
