# Loud failures, for the scripts beside it; source it after `set -euo pipefail`.
# A command that fails ends the script with one line on standard error naming
# the script, its step (set by `step NAME`), the command and its status.
loud_script=scripts/${0##*/}
loud_step=start
step() {
  loud_step=$1
  echo "== $1"
}
loud_failed() {
  echo "$loud_script: FAILED in step \"$loud_step\", line $2: $3 (status $1)" >&2
}
set -E
trap 'loud_failed $? $LINENO "$BASH_COMMAND"' ERR
# Runs a command with its output kept back, and shown only when it fails.
quietly() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  [ $status -eq 0 ] || cat "$log" >&2
  rm -f "$log"
  return $status
}
