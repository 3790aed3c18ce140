# The Debian packages each task needs; sourced by the scripts beside it. Each
# script installs its lists with scripts/install-packages before it uses them.
# gettext: msgfmt compiles po/pl.po, Kolvex's own texts in Polish.
build_packages=(cmake ninja-build g++ libcli11-dev qt6-base-dev gettext)
test_packages=("${build_packages[@]}" googletest libgtest-dev locales xvfb xauth fonts-dejavu-core libxcb1-dev xdotool strace qt6-translations-l10n)
# scripts/wine-setup.sh: a private X server and Wine (64-bit only).
wine_packages=(wine wine64 xvfb xauth)
windows_build_packages=(cmake ninja-build g++-mingw-w64-x86-64 libcli11-dev gettext)
windows_packages=("${windows_build_packages[@]}" googletest "${wine_packages[@]}")
# git: the last commit's time is the packages' (scripts/source-date.sh).
package_packages=("${build_packages[@]}" "${windows_build_packages[@]}" nsis zip dpkg-dev file git)
# appstream: appstreamcli validates the metadata; bash-completion loads the
# completion; xdotool presses the installer's buttons.
package_test_packages=(unzip groff-base lintian desktop-file-utils binutils xz-utils appstream bash-completion xdotool)
# scripts/test-reproducible, beside package_packages.
reproducible_test_packages=(unzip)
# scripts/test-fresh, on the machine that makes the new root.
fresh_packages=(mmdebstrap git mount util-linux)
# The checks of scripts/test-package-desktop: the desktop entry and the file type.
desktop_test_packages=(desktop-file-utils shared-mime-info libglib2.0-bin)
