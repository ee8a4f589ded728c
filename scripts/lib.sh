# Shared by scripts/run and scripts/test. Sourced, not run.

TARNWICK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian 12 packages the build, the shell and its tests need.
TARNWICK_PACKAGES=(
  cmake ninja-build g++ pkg-config clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev
  libcurl4-openssl-dev libsodium-dev libbrotli-dev libarchive-dev nlohmann-json3-dev uuid-dev libicu-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  openssl python3 ca-certificates
  librsvg2-bin
)
# Only the tests need these: a virtual X server, a session bus, keystrokes and screenshots.
TARNWICK_TEST_PACKAGES=(xvfb xauth xdotool x11-utils x11-apps dbus dbus-x11 imagemagick at-spi2-core minisign)
# Call presence: a real notification daemon (dunst, dunstctl) for the call-notification test.
TARNWICK_TEST_PACKAGES+=(dunst)
# nodejs runs the page scripts together in a script engine (PageScripts unit test).
TARNWICK_TEST_PACKAGES+=(nodejs)
# Menus and support: the end-to-end test reads the X clipboard back.
TARNWICK_TEST_PACKAGES+=(xclip)
# Documents: the printed PDF is read back as text.
TARNWICK_TEST_PACKAGES+=(poppler-utils)
# Status-bar icon: the e2e tray host (tests/e2e/sni_watcher.py) is a D-Bus service in PyGObject.
TARNWICK_TEST_PACKAGES+=(python3-gi)
# A real desktop for the tests that need one (tests/e2e/real_desktop.py): a window manager and a
# StatusNotifier watcher with a tray host.
TARNWICK_TEST_PACKAGES+=(openbox haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils)
# The autostart entry the shell writes is checked as the desktop reads it.
TARNWICK_TEST_PACKAGES+=(desktop-file-utils)

# The shell's own files in an install directory, in the form of its manifest
# (src/platform/linux/install_manifest.hpp): one path a line, a directory's ending in "/", the
# manifest itself left out. An update replaces the directory only while nothing else is there.
TARNWICK_MANIFEST=.tarnwick-manifest
tree_listing() {
  (cd "$1" && find . -mindepth 1 ! -path "./$TARNWICK_MANIFEST" \( -type d -printf '%P/\n' -o -printf '%P\n' \) |
    LC_ALL=C sort)
}
write_manifest() {
  { echo "tarnwick-manifest 1"; tree_listing "$1"; } >"$1/$TARNWICK_MANIFEST"
}
# What dir holds that its manifest does not list; everything when it has no manifest.
foreign_files() {
  if [ -f "$1/$TARNWICK_MANIFEST" ] && [ "$(head -n1 "$1/$TARNWICK_MANIFEST")" = "tarnwick-manifest 1" ]; then
    LC_ALL=C comm -23 <(tree_listing "$1") <(tail -n +2 "$1/$TARNWICK_MANIFEST" | LC_ALL=C sort)
  else
    tree_listing "$1"
  fi
}
# Per-user install: its menu entry is started as the desktop's menu starts it.
TARNWICK_TEST_PACKAGES+=(libgtk-3-bin)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs whichever of the named packages are missing; quick when none is.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_preset() {
  local preset=$1
  cmake --preset "$preset" -S "$TARNWICK_ROOT" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
}
