#!/usr/bin/env bash
# Makes the Debian package with CPack from the built tree, as "--target package" does.
#   build-deb.sh BUILD-DIR OUT-DIR VERSION
source "$(dirname "$0")/common.sh"
need cpack dpkg dpkg-shlibdeps
build=$1 out=$2 version=$3

rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; fail "cpack failed"; }
cat "$out/cpack.log"
deb=$(deb_file "$out" "$version")
[[ -f $deb ]] || { ls -l "$out"; fail "cpack made no $(basename "$deb")"; }
echo "built $deb"
