#!/usr/bin/env bash
# appstreamcli must accept the AppStream metadata offline with nothing worse than pedantic
# remarks, and the metadata must agree with the desktop entry and the project.
#   validate-metainfo.sh METAINFO DESKTOP-FILE VERSION
source "$(dirname "$0")/common.sh"
need appstreamcli python3
metainfo=$1 desktop=$2 version=$3

status=0
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || status=$?
printf '%s\n' "$out"
[[ $status -eq 0 ]] || fail "appstreamcli validate exited with status $status"
# Only "P:" (pedantic) remarks are tolerated: no errors, warnings or infos.
if grep -E '^[EWI]: ' <<<"$out"; then
  fail "appstreamcli reported more than pedantic remarks"
fi

python3 - "$metainfo" "$desktop" "$version" <<'PY'
import configparser, os, sys
import xml.etree.ElementTree as ET

metainfo, desktop, version = sys.argv[1:]
problems = []
app_id = os.path.basename(metainfo)[:-len(".metainfo.xml")]
root = ET.parse(metainfo).getroot()

def check(what, got, want):
    if got != want:
        problems.append(f"{what}: {got!r}, expected {want!r}")

check("component type", root.get("type"), "desktop-application")
check("id", root.findtext("id"), app_id)
check("desktop file name", os.path.basename(desktop), app_id + ".desktop")
check("launchable", [(l.get("type"), l.text) for l in root.findall("launchable")],
      [("desktop-id", app_id + ".desktop")])
check("binaries", sorted(b.text for b in root.findall("provides/binary")),
      ["arifmometr", "arifmometr-eval"])
check("project licence", root.findtext("project_license"), "MIT")
check("content rating", root.find("content_rating").get("type"), "oars-1.1")
releases = root.findall("releases/release")
check("newest release", releases[0].get("version") if releases else None, version)

entry = configparser.ConfigParser(interpolation=None, strict=True)
entry.optionxform = str
entry.read(desktop, encoding="utf-8")
d = entry["Desktop Entry"]
check("desktop Icon", d.get("Icon"), app_id)
check("desktop Exec", d.get("Exec"), "arifmometr")
check("desktop Categories", d.get("Categories"), "Utility;Calculator;")
check("metainfo categories", [c.text for c in root.findall("categories/category")],
      ["Utility", "Calculator"])

for p in problems:
    print("FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo "metadata of $(basename "$metainfo") is valid and consistent"
