# Exports SOURCE_DATE_EPOCH, the one time that the packages carry (their
# files' times, the programs' headers), unless the caller set it; sourced from
# the source folder by scripts/package. One commit gives one time:
#   a git checkout              => the last commit's time (git log)
#   an archive made by git      => the same, written by git archive into packaging/commit-time
#   any other copy (no .git)    => the date of packaging/changelog's last entry
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if [ -e .git ]; then
    # Fails loudly rather than fall back: a fallback would build other bytes.
    # Only a time is read, so a checkout of another user's is fine (sudo).
    SOURCE_DATE_EPOCH=$(git -c safe.directory='*' log -1 --format=%ct)
  elif grep -qx '[0-9]\+' packaging/commit-time; then
    SOURCE_DATE_EPOCH=$(cat packaging/commit-time)
  else
    source_date=$(sed -n 's/^ -- .*>  //p' packaging/changelog | head -n 1)
    # An empty date would give today's.
    [ -n "$source_date" ] || { echo "scripts/source-date.sh: FAILED: no date in packaging/changelog" >&2; exit 1; }
    SOURCE_DATE_EPOCH=$(date -d "$source_date" +%s)
  fi
fi
export SOURCE_DATE_EPOCH
