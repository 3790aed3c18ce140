#!/usr/bin/env bash
# kolvex-cli.exe under Wine, cut short by a file-size limit (which holds for
# root too): a new include file that cannot be written whole is removed again,
# an old one keeps its bytes, and no temporary is left.
#
#   bash cli/file_size_limit_wine_test.sh KOLVEX-CLI.EXE   (in scripts/wine-setup.sh's set-up)
set -euo pipefail
cli="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
head -c 5000 /dev/zero | tr '\0' x >"$dir/template.txt"
: >"$dir/a.t3d"
: >"$dir/b.t3d"
printf 'old' >"$dir/b.inc"

# The message of a run over one model, under a limit of 2 KiB.
run() {
  (
    ulimit -f 2
    trap '' XFSZ
    wine "$cli" -t "$(winepath -w "$dir/template.txt")" "$(winepath -w "$dir/$1")" 2>&1 || true
  ) | tr -d '\r'
}
failed=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAILED: $1: got \"$2\", expected \"$3\"" >&2
    failed=1
  fi
}
# The message names the file; the reason is whatever Wine makes of EFBIG.
where() { echo "kolvex-cli: Stream write error on \"$(winepath -w "$dir/$1")\". "; }
message=$(run a.t3d)
check "message for a new file" "${message%%. *}. " "$(where a.inc)"
message=$(run b.t3d)
check "message for an old file" "${message%%. *}. " "$(where b.inc)"
check "what is left" "$(cd "$dir" && ls | tr '\n' ' ')" "a.t3d b.inc b.t3d template.txt "
check "the old file" "$(cat "$dir/b.inc")" "old"
exit "$failed"
