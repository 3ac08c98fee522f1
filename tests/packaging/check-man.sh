#!/usr/bin/env bash
# The manual pages: groff and man format them without a single warning, the compressed
# copies the build installs are the pages as written, and arifmometr-eval(1) documents
# exactly the options that "arifmometr-eval --help" lists.
#   check-man.sh SOURCE-MAN-DIR BUILT-MAN-DIR ARIFMOMETR-EVAL
source "$(dirname "$0")/common.sh"
need groff man gzip
src=$1 built=$2 evaluator=$3
export LC_ALL=C.UTF-8 MANWIDTH=100

for page in arifmometr.1 arifmometr-eval.1; do
  warnings=$(groff -man -Tutf8 -ww -z "$src/$page" 2>&1)
  [[ -z $warnings ]] || { printf '%s\n' "$warnings"; fail "groff warns about $page"; }
  [[ -f $built/$page.gz ]] || fail "$built/$page.gz was not built"
  gzip -dc "$built/$page.gz" | cmp -s - "$src/$page" ||
    fail "$built/$page.gz is not $src/$page compressed"
  warnings=$(man --warnings -l "$built/$page.gz" 2>&1 >/dev/null)
  [[ -z $warnings ]] || { printf '%s\n' "$warnings"; fail "man warns about $page.gz"; }
  echo "$page: no warnings"
done

# The options: those that --help lists, and the tags of the page's OPTIONS section.
help_options=$("$evaluator" --help | grep -oE -- '--[a-z][a-z-]*' | LC_ALL=C sort -u)
page_options=$(man -l "$src/arifmometr-eval.1" |
  awk '/^[A-Z]/ { section = $0; next }
       section == "OPTIONS" && /^       --/ { print $1 }' |
  sed 's/=.*//' | LC_ALL=C sort -u)
[[ -n $help_options ]] || fail "arifmometr-eval --help lists no options"
diff -u <(printf '%s\n' "$help_options") <(printf '%s\n' "$page_options") ||
  fail "the options of arifmometr-eval --help (-) and of arifmometr-eval(1) (+) differ"
echo "arifmometr-eval(1) documents the options" $help_options
