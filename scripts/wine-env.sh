# Sourced: a private Wine prefix for one run. wine_start makes and boots it,
# wine_stop ends its programs and removes it. Wine makes no menu entries or
# file associations in the user's home from what the run installs.
wine_work=$(mktemp -d)
export WINEPREFIX="$wine_work/prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

wine_start() {
  wineboot >/dev/null 2>&1
  wineserver -w
}

# Waits until every program of the prefix has ended, those that a program
# started on its own too (an uninstaller runs a copy of itself, say).
wine_wait() {
  wineserver -w
}

wine_stop() {
  wineserver -k 2>/dev/null || true
  rm -rf "$wine_work"
}
