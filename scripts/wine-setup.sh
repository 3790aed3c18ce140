# A private X server and Wine prefix for running the Windows programs, shared
# by the test and benchmark scripts. Source it: it installs what it needs, sets
# DISPLAY and WINEPREFIX, and cleans up when the shell exits. When the X server
# or Wine does not start, it says so, shows their log and exits.
#
#   source scripts/wine-setup.sh [--no-display] [--transient]
#
# --no-display: no X server, for programs that open no window.
# --transient: no server kept between programs, so that wine_wait can wait for
#              every program of the prefix, those that programs start on
#              their own too (an uninstaller runs a copy of itself, say).
#
# Wine makes no menu entries or file associations in the user's home from
# what a run installs.

wine_scripts=$(dirname "${BASH_SOURCE[0]}")
source "$wine_scripts/packages.sh"
bash "$wine_scripts/install-packages" "${wine_packages[@]}"

wine_display=yes wine_persistent=yes
for wine_option in "$@"; do
  case "$wine_option" in
  --no-display) wine_display=no ;;
  --transient) wine_persistent=no ;;
  esac
done
wine_work=$(mktemp -d)
# Wine maps names to Linux ones by the locale: in the C locale of a new root or
# `env -i`, a name with "ł" cannot be made. UTF-8 whatever the caller set; a
# test that wants a code page sets its own LC_ALL.
export LC_ALL=C.UTF-8
unset LANGUAGE
export WINEPREFIX="$wine_work/prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine_xvfb=""
wine_finish() {
  wineserver -k 2>/dev/null || true
  if [ -n "$wine_xvfb" ]; then
    kill "$wine_xvfb" 2>/dev/null || true
    wait "$wine_xvfb" 2>/dev/null || true
  fi
  rm -rf "$wine_work"
}
trap wine_finish EXIT
# Says what did not start, shows its log, and ends the script.
wine_failed() {
  echo "scripts/wine-setup.sh: FAILED: $1" >&2
  [ ! -s "$2" ] || sed 's/^/  | /' "$2" >&2
  exit 1
}

if [ "$wine_display" = yes ]; then
  # The X server comes first: Wine's desktop process binds to the display it finds.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$wine_work/display" \
    2>"$wine_work/xvfb.log" &
  wine_xvfb=$!
  for _ in $(seq 100); do
    [ -s "$wine_work/display" ] || ! kill -0 "$wine_xvfb" 2>/dev/null && break
    sleep 0.1
  done
  [ -s "$wine_work/display" ] && kill -0 "$wine_xvfb" 2>/dev/null ||
    wine_failed "Xvfb did not start: it ended, or gave no display within 10 seconds" "$wine_work/xvfb.log"
  export DISPLAY=":$(cat "$wine_work/display")"
fi

# A persistent server and a booted prefix keep each run short.
mkdir -p "$WINEPREFIX"
if [ "$wine_persistent" = yes ]; then
  wineserver -p >"$wine_work/wineserver.log" 2>&1 ||
    wine_failed "wineserver did not start (status $?)" "$wine_work/wineserver.log"
fi
# Not "wineboot -i": on a new prefix that starts a second service manager, and
# then every window waits ten seconds for services that never start.
WINEDEBUG=err+all wineboot >"$wine_work/wineboot.log" 2>&1 ||
  wine_failed "wineboot could not make the Wine prefix (status $?)" "$wine_work/wineboot.log"
[ -d "$WINEPREFIX/drive_c/windows/system32" ] ||
  wine_failed "wineboot made no Wine prefix in $WINEPREFIX" "$wine_work/wineboot.log"

if [ -n "$wine_xvfb" ]; then
  # Without a window manager, Wine would wait on each closed window.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >"$wine_work/reg.log" 2>&1 ||
    wine_failed "wine reg add did not run (status $?)" "$wine_work/reg.log"
  # Wine's desktop process ends a second after the last program that uses it; a
  # window test would start it again each time, and wait for it. A program that
  # waits for the end of the run keeps it up from here.
  mkfifo "$wine_work/hold"
  wine cmd.exe <"$wine_work/hold" >/dev/null 2>&1 &
  exec 4>"$wine_work/hold"
  wine rundll32.exe user32.dll,GetDesktopWindow >/dev/null 2>&1
fi

# With --transient: waits until every program of the prefix has ended.
wine_wait() { wineserver -w; }

# Runs the uninstaller in the Windows folder $1 silently and waits for it; its
# status is the uninstall's own. Run from its folder, it starts a copy of
# itself elsewhere and ends at once, before the work (its status then only
# says whether the copy started, and under Wine that start now and then
# fails); run in place (_?=), it does the work itself, and so cannot remove
# itself: that is done here after it, as the installer does for an earlier
# copy, and the folder is removed if nothing else is left in it.
wine_uninstall() {
  local status=0 folder
  wine_wait
  wine "$1\uninstall.exe" /S "_?=$1" || status=$?
  wine_wait
  folder=$(winepath -u "$1" 2>/dev/null)
  rm -f "$folder/uninstall.exe"
  rmdir "$folder" 2>/dev/null || true
  return $status
}
