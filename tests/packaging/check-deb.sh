#!/usr/bin/env bash
# The package CPack made: its control fields (dpkg -I) and its files (dpkg -c).
#   check-deb.sh OUT-DIR VERSION EXPECTED-LIST
source "$(dirname "$0")/common.sh"
need dpkg-deb
out=$1 version=$2 expected=$3
deb=$(deb_file "$out" "$version")
[[ -f $deb ]] || fail "$deb is missing"

dpkg-deb --info "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
expect_field() {
  local got
  got=$(field "$1")
  [[ $got == "$2" ]] || fail "$1: '$got', expected '$2'"
}
expect_field Package arifmometr
expect_field Version "$version"
expect_field Architecture "$(dpkg --print-architecture)"
expect_field Section math
expect_field Priority optional
expect_field Maintainer 'arifmometr developers <arifmometr@example.org>'
[[ -z $(field Homepage) ]] || fail "the package names a homepage"

# Depends: our own fonts-liberation and what dpkg-shlibdeps found in the two programs.
depends=$(field Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/[[:space:]]//g' | grep .)
for want in fonts-liberation libqt6widgets6 libjpeg62-turbo libc6 libstdc++6; do
  grep -qx "$want" <<<"$names" || fail "Depends lacks $want: $depends"
done
[[ $(grep -cx fonts-liberation <<<"$names") -eq 1 ]] || fail "fonts-liberation twice: $depends"
# Qt's Wayland platform plugin, and the toolkit's own texts in the user's language.
expect_field Recommends "qt6-wayland, qt6-translations-l10n"

description=$(field Description)
[[ $(head -n1 <<<"$description") == "exact four-function calculator" ]] ||
  fail "the description's first line is '$(head -n1 <<<"$description")'"
[[ $(wc -l <<<"$description") -ge 5 ]] || fail "the long description is missing"

# Control members: no maintainer scripts and no conffiles, so installing changes nothing
# outside the package's own files (no system-wide font configuration above all).
members=$(dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | sed 's|^\./||' | grep . | LC_ALL=C sort)
[[ $members == $'control\nmd5sums' ]] ||
  fail "control members besides control and md5sums: $(tr '\n' ' ' <<<"$members")"

# The files, owned by root, directories and programs 755, the rest 644.
listing=$(dpkg-deb --contents "$deb")
printf '%s\n' "$listing"
files=$(awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' <<<"$listing" | LC_ALL=C sort)
diff -u "$expected" <(printf '%s\n' "$files") ||
  fail "the package's files (+) differ from $expected (-)"
while read -r mode owner _ _ _ path _; do
  [[ $owner == root/root ]] || fail "$path is owned by $owner"
  case $mode:$path in
    d*:*) want=drwxr-xr-x ;;
    *:./usr/bin/*) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
  esac
  [[ $mode == "$want" ]] || fail "$path has mode $mode, expected $want"
done <<<"$listing"
echo "$(basename "$deb"): control fields and files as expected"
