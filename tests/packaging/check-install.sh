#!/usr/bin/env bash
# "cmake --install" into a staging directory must install exactly the expected files, with
# the expected permissions, and appstreamcli must accept the installed tree.
#   check-install.sh BUILD-DIR EXPECTED-LIST WORK-DIR
source "$(dirname "$0")/common.sh"
need cmake appstreamcli
build=$1 expected=$2 work=$3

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
echo "installed $(wc -l <"$expected") files, exactly the expected ones"
