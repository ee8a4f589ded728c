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
# nodejs runs the page scripts in a script engine (the PageScripts and GuardedActionScripts unit tests).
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
# Writes text from standard input to path by renaming a fresh file over it: never through a
# link at that name, and a kill leaves the old file or the new one.
replace_with() {
  local path=$1 temp
  temp=$(mktemp "$(dirname "$path")/.tarnwick-install.XXXXXX")
  cat >"$temp"
  chmod 644 "$temp"
  mv -fT "$temp" "$path"
}
# Removes what a killed replace_with (or a killed install's first folders) left in dir.
remove_temporaries() {
  find "$1" -mindepth 1 -maxdepth 1 -name '.tarnwick-install.??????' -exec rm -rf {} + 2>/dev/null || true
}
# The same in dir and each folder above it, up to the home.
remove_temporaries_up() {
  local dir=$1
  while [ "$dir" != / ] && [ "$dir" != "$(dirname "$HOME")" ]; do
    [ -d "$dir" ] && remove_temporaries "$dir"
    [ "$dir" = "$HOME" ] && break
    dir=$(dirname "$dir")
  done
}
write_manifest() {
  # Listed before the temporary file of the write is made in the same directory.
  local listing
  listing=$(tree_listing "$1")
  printf 'tarnwick-manifest 1\n%s' "${listing:+$listing$'\n'}" | replace_with "$1/$TARNWICK_MANIFEST"
}
# Installs the build's files into dest, an empty directory, as cmake --install does; but the list
# of installed files that cmake's install script ends by writing into the build (which may be
# another user's) goes into dest and is removed there, with the edited script itself.
install_build() {
  local build=$1 dest=$2
  # shellcheck disable=SC2016 # the ${...} are CMake's, not the shell's
  sed 's|^file(WRITE "[^"]*/${CMAKE_INSTALL_MANIFEST}"|file(WRITE "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANIFEST}"|' \
    "$build/cmake_install.cmake" >"$dest/.install.cmake"
  cmake -DCMAKE_INSTALL_PREFIX="$dest" -P "$dest/.install.cmake" >/dev/null
  rm -f "$dest/.install.cmake" "$dest"/install_manifest*.txt
}
# Whether dir has a manifest: a regular file (never a link) with the header line.
has_manifest() {
  [ -f "$1/$TARNWICK_MANIFEST" ] && [ ! -L "$1/$TARNWICK_MANIFEST" ] &&
    [ "$(head -n1 "$1/$TARNWICK_MANIFEST")" = "tarnwick-manifest 1" ]
}
# What dir holds that its manifest does not list; everything when it has no manifest.
foreign_files() {
  if has_manifest "$1"; then
    LC_ALL=C comm -23 <(tree_listing "$1") <(tail -n +2 "$1/$TARNWICK_MANIFEST" | LC_ALL=C sort)
  else
    tree_listing "$1"
  fi
}
# What an install made by an earlier install-user holds, which wrote no manifest: the program,
# its icons, its menu entry inside the tree and the identifier file; a failed install holds a
# part of it.
TARNWICK_EARLIER='^(bin/|bin/tarnwick|share/|share/applications/|share/applications/[A-Za-z0-9._-]+\.desktop'
TARNWICK_EARLIER+='|share/icons/|share/icons/hicolor/|share/icons/hicolor/([0-9]+x[0-9]+|scalable)/'
TARNWICK_EARLIER+='|share/icons/hicolor/([0-9]+x[0-9]+|scalable)/apps/|share/icons/hicolor/[0-9]+x[0-9]+/apps/tarnwick\.png'
TARNWICK_EARLIER+='|share/icons/hicolor/scalable/apps/tarnwick\.svg|share/tarnwick/|share/tarnwick/identifier)$'
# What dir is: "absent", "own" (its manifest lists everything in it), "earlier" (no manifest,
# and nothing in it that an earlier install of the shell would not hold) or "foreign"; for
# foreign, the first few paths that are not the shell's follow, one a line.
tree_kind() {
  local dir=$1 foreign
  if [ ! -e "$dir" ] && [ ! -L "$dir" ]; then echo absent; return; fi
  [ -d "$dir" ] && [ ! -L "$dir" ] || { echo foreign; echo "(not a directory)"; return; }
  foreign=$(foreign_files "$dir")
  if [ -z "$foreign" ]; then echo own; return; fi
  if ! has_manifest "$dir"; then
    foreign=$(grep -Ev "$TARNWICK_EARLIER" <<<"$foreign" || true)
    if [ -z "$foreign" ]; then echo earlier; return; fi
  fi
  echo foreign
  head -n 5 <<<"$foreign"
}

# The trees made beside an install directory, recorded before each is made
# (src/platform/linux/made_trees.hpp): the staging tree of an install or update, and the old
# tree it moved aside. Only a recorded name is ever removed: a user's own ".tarnwick.update-old"
# fits the pattern as well.
made_record() { echo "$(dirname "$1")/.$(basename "$1").update-made"; }
# The recorded names (one a line) that fit the pattern, from a regular file of bounded size.
made_names() {
  local record name=".$(basename "$1").update-" line suffix
  record=$(made_record "$1")
  [ -f "$record" ] && [ ! -L "$record" ] || return 0
  head -c 65536 "$record" | {
    IFS= read -r line && [ "$line" = "tarnwick-update-made 1" ] || exit 0
    while IFS= read -r line; do
      suffix=${line#"$name"}
      if [ "$suffix" != "$line" ] && [[ $suffix =~ ^[A-Za-z0-9]{6}$ ]]; then echo "$line"; fi
    done
  }
}
# Rewrites the record of dir with the names on standard input; none removes it.
store_made() {
  local names
  names=$(LC_ALL=C sort -u | sed '/^$/d')
  if [ -z "$names" ]; then
    rm -f "$(made_record "$1")"
  else
    printf 'tarnwick-update-made 1\n%s\n' "$names" | replace_with "$(made_record "$1")"
  fi
}
# Records a fresh staging name beside dir, then makes it; prints its path.
make_beside() {
  local dir=$1 tree attempt
  for attempt in 1 2 3 4 5 6 7 8; do
    tree=$(mktemp -u "$(dirname "$dir")/.$(basename "$dir").update-XXXXXX")
    { made_names "$dir"; basename "$tree"; } | store_made "$dir"
    if mkdir -m 700 "$tree" 2>/dev/null; then
      echo "$tree"
      return 0
    fi
    made_names "$dir" | grep -vxF "$(basename "$tree")" | store_made "$dir" || true
  done
  echo "No folder could be made beside $dir." >&2
  return 1
}
# The recorded trees that exist, as paths.
made_trees() {
  local name
  made_names "$1" | while IFS= read -r name; do
    [ -d "$(dirname "$1")/$name" ] && [ ! -L "$(dirname "$1")/$name" ] && echo "$(dirname "$1")/$name"
  done || true
}
# Removes a tree even where an archive left a folder its owner could not write.
remove_tree() {
  chmod -R u+rwx "$1" 2>/dev/null || true
  rm -rf "$1"
}
# Drops the recorded names nothing is at any more.
forget_gone() {
  local name
  made_names "$1" | while IFS= read -r name; do
    if [ -e "$(dirname "$1")/$name" ] || [ -L "$(dirname "$1")/$name" ]; then echo "$name"; fi
  done | store_made "$1"
}
# Whether a program of this user runs from inside dir.
runs_from() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    case "$(readlink "$exe" 2>/dev/null)" in "$1"/*) return 0 ;; esac
  done
  return 1
}
# The folders install-user made outside the install directory, and the identifier that names
# its entries there; beside the install, so an update (which replaces the tree) keeps it.
install_record() { echo "$(dirname "$1")/.$(basename "$1").install-made"; }

# The desktop reads a program path in an entry's Exec with its own escapes, and GLib refuses an
# entry whose path holds these; say so before anything is written.
unstartable_character() {
  case "$1" in
    *%*) echo "%" ;;
    *\\*) echo "\\" ;;
    *[[:cntrl:]]*) echo "a control character" ;;
  esac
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
