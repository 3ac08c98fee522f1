# Shared by the packaging test scripts (sourced).
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 ||
      fail "$tool is not installed (run: bash scripts/deps.sh test)"
  done
}

# The package file CPack makes in $1 for version $2.
deb_file() {
  echo "$1/arifmometr_$2_$(dpkg --print-architecture).deb"
}
