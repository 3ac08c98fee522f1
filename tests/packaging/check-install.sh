#!/usr/bin/env bash
# "cmake --install" into a staging directory must install exactly the expected files, with
# the expected permissions, appstreamcli must accept the installed tree, and the newest entry
# of the installed Debian changelog must be the project's version.
#   check-install.sh BUILD-DIR EXPECTED-LIST WORK-DIR VERSION
source "$(dirname "$0")/common.sh"
need cmake appstreamcli dpkg-parsechangelog
build=$1 expected=$2 work=$3 version=$4

stage=$work/stage
rm -rf "$stage"
mkdir -p "$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log"; fail "cmake --install failed"; }

(cd "$stage" && find . \( -type f -o -type l \) -printf '/%P\n') | LC_ALL=C sort \
  >"$work/installed.txt"
diff -u "$expected" "$work/installed.txt" ||
  fail "the installed files (+) differ from $expected (-)"

while read -r path; do
  mode=$(stat -c %a "$stage$path")
  case $path in
    /usr/bin/*) want=755 ;;
    *) want=644 ;;
  esac
  [[ $mode == "$want" ]] || fail "$path has mode $mode, expected $want"
done <"$expected"

status=0
out=$(appstreamcli validate-tree --no-net "$stage" 2>&1) || status=$?
printf '%s\n' "$out"
[[ $status -eq 0 ]] || fail "appstreamcli validate-tree exited with status $status"
if grep -E '^[EWI]: ' <<<"$out"; then
  fail "appstreamcli validate-tree reported more than pedantic remarks"
fi
changelog=$stage/usr/share/doc/arifmometr/changelog.gz
gzip -dc "$changelog" >"$work/changelog"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[[ $logged == "$version" ]] || fail "the changelog's newest version is $logged, not $version"

echo "installed $(wc -l <"$expected") files, exactly the expected ones"
