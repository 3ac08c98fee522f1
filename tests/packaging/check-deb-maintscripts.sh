#!/usr/bin/env bash
# The package's postinst and prerm, run by dpkg itself on a scratch root (dpkg --root with
# DPKG_ROOT): installing links the font alias into /etc/fonts/conf.d, configuring again
# changes nothing, reinstalling (an upgrade) keeps the link, removing takes it away, and a
# file of the administrator's under that name is never touched.
#   check-deb-maintscripts.sh OUT-DIR VERSION WORK-DIR
source "$(dirname "$0")/common.sh"
need dpkg
out=$1 version=$2 work=$3
deb=$(deb_file "$out" "$version")
[[ -f $deb ]] || fail "$deb is missing"

conf=65-arifmometr-ms-sans-serif.conf
avail=/usr/share/fontconfig/conf.avail/$conf
root=$work/dpkg-root
link=$root/etc/fonts/conf.d/$conf

rm -rf "$root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc/fonts/conf.d"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"

run_dpkg() {
  local as=()
  [[ $(id -u) -eq 0 ]] || { need fakeroot; as=(fakeroot); }
  "${as[@]}" dpkg --root="$root" --log=/dev/null --force-script-chrootless \
    --force-depends --force-not-root "$@" </dev/null
}
link_target() { readlink "$link" 2>/dev/null || echo "(no link)"; }
postinst() {
  DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=arifmometr \
    sh "$root/var/lib/dpkg/info/arifmometr.postinst" configure "$version"
}

run_dpkg --install "$deb"
[[ -f $root$avail ]] || fail "dpkg did not install $avail"
[[ $(link_target) == "$avail" ]] || fail "after installing, the link is $(link_target)"
echo "installed: $conf -> $(link_target)"

postinst
[[ $(link_target) == "$avail" ]] || fail "configuring again left the link $(link_target)"
echo "configured again: unchanged"

run_dpkg --install "$deb"
[[ $(link_target) == "$avail" ]] || fail "after reinstalling, the link is $(link_target)"
echo "reinstalled: the link stays"

# The administrator's own file under that name survives postinst and prerm.
rm "$link"
echo '<fontconfig/>' >"$link"
postinst
[[ -f $link && ! -L $link && $(cat "$link") == '<fontconfig/>' ]] ||
  fail "postinst replaced a file of the administrator's"
DPKG_ROOT=$root sh "$root/var/lib/dpkg/info/arifmometr.prerm" remove
[[ -f $link && ! -L $link ]] || fail "prerm removed a file of the administrator's"
echo "a file of the administrator's under that name is left alone"
rm "$link"
postinst
[[ $(link_target) == "$avail" ]] || fail "postinst did not restore the link: $(link_target)"

run_dpkg --remove arifmometr
[[ ! -e $link && ! -L $link ]] || fail "after removing, $link is still there"
[[ ! -e $root$avail ]] || fail "after removing, $avail is still there"
echo "removed: the link is gone"
