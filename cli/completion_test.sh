#!/usr/bin/env bash
# The bash completion of kolvex-cli loads in a plain bash and completes its
# options (those its --help names), files and folders.
#   completion_test.sh COMPLETION_FILE KOLVEX_CLI
set -euo pipefail
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
program_folder=$(cd "$(dirname "$2")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/scenery"
: >"$work/bench.t3d"
: >"$work/benches.txt"
: >"$work/lamp.t3d"
failed=0

# What bash completes for the words of `line` (the last one being completed),
# one a line, in order.
completions() {
  (cd "$work" && PATH="$program_folder:$PATH" bash --norc --noprofile -c '
    source "$1" || exit 3
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    complete -p kolvex-cli >/dev/null || exit 4
    _kolvex_cli
    printf "%s\n" "${COMPREPLY[@]}" | sort' bash "$completion" "$@")
}

expect() {
  local wanted=$1
  shift
  local got
  got=$(completions "$@") || { echo "FAILED: $*: status $?"; failed=1; return; }
  if [ "$got" != "$wanted" ]; then
    echo "FAILED: completing \"$*\": wanted [${wanted//$'\n'/ }], got [${got//$'\n'/ }]"
    failed=1
  fi
}

expect '--template' kolvex-cli --te
expect '--dry-run' kolvex-cli --dr
expect $'--dry-run\n--files-from\n--help\n--keep-going\n--null\n--quiet\n--recursive\n--template\n--verbose\n--version' kolvex-cli --
expect '--keep-going' kolvex-cli --ke
expect '' kolvex-cli --bogus
expect $'bench.t3d\nbenches.txt' kolvex-cli -n benc
expect 'lamp.t3d' kolvex-cli bench.t3d l
# A folder, for a model inside it (or one to search).
expect 'scenery' kolvex-cli sce
# A template after -t is a file, even where it looks like an option's start.
expect 'lamp.t3d' kolvex-cli -t la
# So is the file of names after --files-from.
expect $'bench.t3d\nbenches.txt' kolvex-cli --files-from benc
# -r completes once the program's help names it, and not before.
if "$2" --help | grep -q -- '--recursive'; then
  expect '--recursive' kolvex-cli --rec
else
  expect '' kolvex-cli --rec
fi
[ $failed = 0 ] && echo "completion: all cases pass"
exit $failed
