# The Debian packages each task needs; sourced by the scripts beside it.
build_packages=(cmake ninja-build g++ libcli11-dev qt6-base-dev)
test_packages=("${build_packages[@]}" googletest libgtest-dev locales xvfb xauth fonts-dejavu-core libxcb1-dev xdotool)
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64 googletest wine wine64 xvfb xauth libcli11-dev)
package_packages=(nsis zip dpkg-dev)
package_test_packages=(unzip groff-base)
# The checks of scripts/test-package-desktop: the desktop entry and the file type.
desktop_test_packages=(desktop-file-utils shared-mime-info libglib2.0-bin)
