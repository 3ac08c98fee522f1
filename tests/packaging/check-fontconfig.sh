#!/usr/bin/env bash
# With the alias file linked into conf.d under its own name, as the package's postinst does,
# fontconfig must read it without complaint and answer "MS Sans Serif" with Liberation Sans.
#   check-fontconfig.sh ALIAS-FILE WORK-DIR
source "$(dirname "$0")/common.sh"
need fc-match
alias_file=$1 work=$2
[[ -f /etc/fonts/fonts.conf ]] || fail "/etc/fonts/fonts.conf is missing (package fontconfig-config)"
fc-list 'Liberation Sans' family | grep -q . ||
  fail "Liberation Sans is not installed (package fonts-liberation)"

# A copy of the system's configuration whose conf.d is ours: the system's files plus the alias.
rm -rf "$work/fontconfig"
mkdir -p "$work/fontconfig/conf.d"
for f in /etc/fonts/conf.d/*.conf; do
  ln -s "$(readlink -f "$f")" "$work/fontconfig/conf.d/$(basename "$f")"
done
ln -sf "$(readlink -f "$alias_file")" "$work/fontconfig/conf.d/$(basename "$alias_file")"
grep -q '>conf.d</include>' /etc/fonts/fonts.conf || fail "fonts.conf includes no conf.d"
sed "s|>conf.d</include>|>$work/fontconfig/conf.d</include>|" /etc/fonts/fonts.conf \
  >"$work/fontconfig/fonts.conf"

match() {
  FONTCONFIG_FILE=$work/fontconfig/fonts.conf fc-match -f '%{family[0]}:%{style[0]}' "$1" \
    2>"$work/fontconfig/stderr"
}
echo "without the alias: MS Sans Serif -> $(fc-match -f '%{family[0]}:%{style[0]}' 'MS Sans Serif')"
for query in 'MS Sans Serif' 'MS Sans Serif:bold'; do
  got=$(match "$query")
  [[ ! -s $work/fontconfig/stderr ]] || { cat "$work/fontconfig/stderr"; fail "fontconfig complains"; }
  case $query in
    *:bold) want='Liberation Sans:Bold' ;;
    *) want='Liberation Sans:Regular' ;;
  esac
  [[ $got == "$want" ]] || fail "with the alias, $query -> $got, expected $want"
  echo "with the alias:    $query -> $got"
done
