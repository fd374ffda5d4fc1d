#!/usr/bin/env bash
# The Debian packages as a site and an integrator meet them. Builds the packages from the build folder (cpack packs
# the programs and libraries already built; nothing is compiled) and checks them with lintian where it is
# installed (no error and no warning, also pedantic, and nothing on library placement, package names, ldconfig
# or hardening). Checks the SDK packages' layout as Debian lays out libraries: one run-time package per library,
# named after its SONAME, in the multiarch folder, Multi-Arch: same, with a shlibs file and the ldconfig trigger
# and no maintainer scripts; the development packages with the lib*.so links, the headers and pkg-config files
# whose flags pkg-config can reduce (prefix /usr), breaking and replacing the SDK's single package of old, which
# follows as a transitional package; a debug symbol package for each package with programs or libraries; every
# shipped library and program built hardened (read-only relocations bound at start, checked functions). The
# station depends on the SDK's packages of its own version (it has no copies of them) and on a Chinese font;
# its version, that of its changelog's top entry and what --version says are the build's. Then unpacks the
# station's package with the SDK's run-time packages into a scratch root and runs the program from there:
#   - --help, --version and a refused option answer without a display and create nothing;
#   - under Xvfb, with a fresh data folder ($XDG_DATA_HOME/pyrosight) holding the configuration of one camsim
#     camera, its address files and the synthetic detector model but no alarm sounds: the program works in that
#     folder (nothing lands in the folder it is started in), binds the address its bindip.txt names, screens
#     (records land in that folder's database), plays the installation's alarm sound and takes its style sheet,
#     and a second start on the folder says so, shows it in a window and leaves the folder alone.
#
# station_package.sh <build dir> <cpack> <camsim-stream> <screening-soak> <camera address> <bind address>
# Ends with 77 (skipped) where cpack, dpkg-deb, xvfb-run or sqlite3 is missing.
set -euo pipefail
build=$1 cpack=$2 camsim=$3 soak=$4 camera=$5 bind=$6
for tool in "$cpack" dpkg-deb xvfb-run sqlite3 ss; do
  if ! command -v "$tool" > /dev/null; then
    echo "skipped: $tool is not installed (scripts/install-deps.sh installs what this test needs)"
    exit 77
  fi
done
work=$(mktemp -d)
pids=()
xvfb=
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  # xvfb-run ends its X server itself once the script it runs has ended.
  if [ -n "$xvfb" ]; then
    touch "$work/stop"
    for _ in $(seq 50); do kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
    kill -TERM "$xvfb" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
step() { echo "== $* (at ${SECONDS} s)"; }
fail() { echo "FAILED: $*"; exit 1; }
# Waits up to $1 seconds for the command after it to succeed.
within() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

step "cpack -G DEB"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/packages" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
for p in pyrosight pyrosight-camera-sdk-dev quorvex-sdk-dev quorvex-plugins pyrosight-camera-sdk quorvex-sdk; do
  ls "$work/packages/${p}_"*.deb > /dev/null 2>&1 || fail "no package $p"
done
station=$(ls "$work/packages"/pyrosight_*.deb)
for p in pyrosight libpyrosightsdklib1 libquorvex-core1 quorvex-plugins; do
  ls "$work/packages/${p}-dbgsym_"*.ddeb > /dev/null 2>&1 || fail "no debug symbol package of $p"
done

if command -v lintian > /dev/null; then
  step "lintian"
  lintian --tag-display-limit 0 --display-info --pedantic "$work/packages"/*.deb "$work/packages"/*.ddeb \
    > "$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  if grep -q '^[EW]: ' "$work/lintian.log"; then fail "lintian reports errors or warnings"; fi
  # Info hardening-no-fortify-functions stays allowed: lintian gives it to a library built with the checked
  # functions whose calls all have buffers of a size the compiler cannot know, so none of them was checked
  # (lintian says it may be wrong); the build's flags are the same for all, and hardened() below checks the
  # camera SDK's library for them.
  layout='package-name-doesnt-match-sonames|shared-library|shlib|ldconfig|hardening-|pkg-config-|multiarch|arch-specific-directory|maintainer-script-empty'
  if grep -E "^[WI]: .*($layout)" "$work/lintian.log" | grep -v '^I: .* hardening-no-fortify-functions '; then
    fail "lintian on the layout above"
  fi
else
  echo "(lintian is not installed: the packages are not checked with it)"
fi

step "the SDK packages' layout"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch
version=$(dpkg-deb -f "$station" Version)
sdk=$work/sdk
mkdir "$sdk"
# ELF checks of a file: bound at start and read-only after the relocations; $2 set: uses checked functions.
# (readelf's whole output is read first: grep -q would end the pipe early.)
hardened() {
  local dynamic segments symbols
  dynamic=$(readelf -d "$1") segments=$(readelf -lW "$1") symbols=$(readelf --dyn-syms -W "$1")
  grep -q 'FLAGS.*NOW' <<< "$dynamic" || fail "$1 is not bound at start (-z now)"
  grep -q GNU_RELRO <<< "$segments" || fail "$1 has no read-only relocations (-z relro)"
  if [ -n "${2:-}" ]; then
    grep -q '__[a-z]*_chk@' <<< "$symbols" || fail "$1 uses no checked functions (_FORTIFY_SOURCE)"
  fi
}
libraries=0
for deb in "$work/packages"/lib*.deb; do
  package=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -x "$deb" "$sdk/$package"
  dpkg-deb -e "$deb" "$sdk/$package.control"
  # One shared library, in the multiarch folder, the package named after its SONAME.
  objects=$(cd "$sdk/$package" && find . -name '*.so*' | sed 's|^\./||')
  [ "$(echo "$objects" | wc -l)" -eq 1 ] || fail "$package holds $objects"
  [ "$(dirname "$objects")" = "$libdir" ] || fail "$package: $objects is not in $libdir"
  [ -f "$sdk/$package/$objects" ] && [ ! -L "$sdk/$package/$objects" ] || fail "$package: $objects is no file"
  soname=$(readelf -d "$sdk/$package/$objects" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "$(basename "$objects")" ] || fail "$package: $objects has the SONAME $soname"
  expected=$(echo "$soname" | sed 's/\([0-9]\)\.so\./\1-/; s/\.so\.//; s/_/-/g' | tr '[:upper:]' '[:lower:]')
  [ "$package" = "$expected" ] || fail "the package of $soname is $package, not $expected"
  # ldconfig through libc-bin's trigger, once; no maintainer script.
  [ "$(cat "$sdk/$package.control/triggers")" = "activate-noawait ldconfig" ] || fail "$package: no ldconfig trigger"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$sdk/$package.control/$script" ] || fail "$package has a $script"
  done
  library=${soname%%.so.*}
  grep -qx "$library 1 $package (>= ${version%%+*})" "$sdk/$package.control/shlibs" || fail "$package: shlibs file"
  [ "$(dpkg-deb -f "$deb" Multi-Arch)" = same ] || fail "$package is not Multi-Arch: same"
  dpkg-deb -f "$station" Depends | grep -q "$package (= $version)" || fail "the station does not depend on $package (= $version)"
  hardened "$sdk/$package/$objects"
  libraries=$((libraries + 1))
done
[ "$libraries" -ge 7 ] || fail "only $libraries library packages"
hardened "$sdk/libpyrosightsdklib1/$libdir/libPyrosightSDKLib.so.1" checked
for deb in "$work/packages"/quorvex-plugins_*.deb "$station"; do
  dpkg-deb -x "$deb" "$sdk/all"
done
while read -r file; do
  hardened "$file"
done < <(find "$sdk/all/usr/lib" -type f \( -name '*.so*' -o -name '*.qvp' -o -name Pyrosight \))
dpkg-deb -f "$station" Depends | grep -qw ca-certificates || fail "the station does not depend on ca-certificates"
dpkg-deb -f "$station" Depends | grep -q "fonts-wqy-microhei | fonts-noto-cjk" || fail "the station does not depend on a Chinese font"
dpkg-deb -f "$station" Depends | grep -q "quorvex-plugins (= $version)" || fail "the station does not depend on the plug-ins"
[ "$(dpkg-deb -f "$work/packages"/quorvex-plugins_*.deb Multi-Arch)" = same ] || fail "the plug-ins are not Multi-Arch: same"
if dpkg-deb -c "$station" | grep -E '\.so(\.|$)|\.qvp$'; then fail "the station holds copies of the SDK"; fi
# The build's version everywhere: the package, its changelog's top entry, the manual and --version (below).
[ "$version" = "$(cat "$build/version/version.txt")" ] || fail "the package's version $version is not the build's"
case "$version" in
  *+git*.g*|*+0.nogit) ;;
  *) fail "the version $version names no commit" ;;
esac
dpkg-deb --fsys-tarfile "$station" | tar -xO ./usr/share/doc/pyrosight/changelog.gz | gzip -dc | head -1 |
  grep -qF "pyrosight ($version) " || fail "the changelog's top entry is not $version"
# The single SDK packages of old: transitional, in their place; what took their files over breaks and replaces
# their versions of old (all 0.1.0), not the transitional packages of earlier builds.
for pair in pyrosight-camera-sdk:pyrosight-camera-sdk-dev quorvex-sdk:quorvex-sdk-dev; do
  old=${pair%%:*} new=${pair#*:}
  deb=$(ls "$work/packages/${old}_"*.deb)
  [ "$(dpkg-deb -f "$deb" Section)" = oldlibs ] || fail "$old is not in oldlibs"
  # On the libraries, not on the development package's exact version: a later station's would remove it.
  dpkg-deb -f "$deb" Depends | grep -q "lib[a-z0-9-]*1 (>= $version)" || fail "$old does not depend on its libraries"
  if dpkg-deb -f "$deb" Depends | grep -qE -- "-dev( |,|$)"; then fail "$old depends on a development package"; fi
  new_deb=$(ls "$work/packages/${new}_"*.deb)
  for field in Breaks Replaces; do
    [ "$(dpkg-deb -f "$new_deb" $field)" = "$old (<= 0.1.0)" ] || fail "$new: $field is not $old (<= 0.1.0)"
  done
  [ -z "$(dpkg-deb -f "$new_deb" Conflicts)" ] || fail "$new still conflicts"
done
for deb in "$work/packages"/*-dev_*.deb; do
  package=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -x "$deb" "$sdk/$package"
  # Each link to link with names a library of a run-time package it depends on, of its own version.
  links=0
  for link in "$sdk/$package/$libdir"/lib*.so; do
    [ -L "$link" ] || fail "$package: $link is no link"
    target=$(readlink "$link")
    owner=$(grep -l "^${target%%.so.*} " "$sdk"/lib*.control/shlibs | head -1)
    [ -n "$owner" ] || fail "$package: $link points to $target, which no library package holds"
    owner=$(basename "${owner%/shlibs}" .control)
    dpkg-deb -f "$deb" Depends | grep -q "$owner (= $version)" || fail "$package does not depend on $owner (= $version)"
    links=$((links + 1))
  done
  [ "$links" -gt 0 ] || fail "$package holds no lib*.so link"
  # pkg-config files of the prefix /usr, whose flags pkg-config reduces to what the system does not know.
  export PKG_CONFIG_LIBDIR=$sdk/$package/$libdir/pkgconfig
  for pc in "$PKG_CONFIG_LIBDIR"/*.pc; do
    module=$(basename "$pc" .pc)
    [ "$(pkg-config --variable=prefix "$module")" = /usr ] || fail "$module.pc: prefix $(pkg-config --variable=prefix "$module")"
    [ "$(pkg-config --variable=libdir "$module")" = "/$libdir" ] || fail "$module.pc: libdir"
    flags=$(pkg-config --cflags --libs --print-errors "$module") || fail "pkg-config $module"
    case " $flags" in
      *" -L"*|*/../*) fail "$module.pc gives $flags" ;;
    esac
  done
  unset PKG_CONFIG_LIBDIR
done

step "upgrades as apt resolves them (simulated on this system's packages)"
# Installed beside this system's packages: stand-ins of earlier packages (their control files), and a site program
# that depends on the SDKs' single packages of old. Installing this build's station with its libraries (and,
# from the single packages, the transitional ones) removes nothing.
# upgrade <what> <package file>...: fails on a removal.
stanza() {  # <name> <version> [<Depends>]: an installed package of nothing
  printf 'Package: %s\nStatus: install ok installed\nVersion: %s\nArchitecture: all\nMaintainer: t <t@example.org>\n' "$1" "$2"
  [ -z "${3:-}" ] || printf 'Depends: %s\n' "$3"
  printf 'Description: a stand-in\n\n'
}
ours="^($(for deb in "$work/packages"/*.deb; do dpkg-deb -f "$deb" Package; done | paste -sd '|')|site-program)\$"
upgrade() {
  local what=$1
  shift
  awk -v RS= -v ORS='\n\n' -v ours="$ours" '{ split($0, l, "\n"); p = l[1]; sub(/^Package: /, "", p) } p !~ ours' \
    /var/lib/dpkg/status > "$work/status.all"
  cat "$work/status.all" "$work/status.ours" > "$work/status"
  apt-get -s -o Dir::State::status="$work/status" -o Debug::NoLocking=1 --no-install-recommends install "$@" \
    > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "$what: apt"; }
  if grep '^Remv ' "$work/apt.log"; then cat "$work/apt.log"; fail "$what removes packages"; fi
  grep -q "^Inst pyrosight " "$work/apt.log" || { cat "$work/apt.log"; fail "$what: the station is not installed"; }
}
if command -v apt-get > /dev/null; then
  station_set=("$work/packages"/pyrosight_*.deb "$work/packages"/lib*1_*.deb "$work/packages"/quorvex-plugins_*.deb)
  site="quorvex-sdk (>= 0.1.0), pyrosight-camera-sdk (>= 0.1.0)"
  # From the single packages of old (every build was 0.1.0): the transitional packages take their names.
  { stanza pyrosight 0.1.0; stanza quorvex-sdk 0.1.0; stanza pyrosight-camera-sdk 0.1.0
    stanza site-program 1.0 "$site"; } > "$work/status.ours"
  upgrade "from 0.1.0" "${station_set[@]}" "$work/packages"/quorvex-sdk_*.deb "$work/packages"/pyrosight-camera-sdk_*.deb
  # From an earlier build of these packages: its control files, of a lower version.
  earlier=0.1.0+git19700101.1.g0000000000
  : > "$work/status.ours"
  for deb in "$work/packages"/pyrosight_*.deb "$work/packages"/lib*1_*.deb "$work/packages"/quorvex-plugins_*.deb \
             "$work/packages"/quorvex-sdk_*.deb "$work/packages"/pyrosight-camera-sdk_*.deb; do
    { dpkg-deb -f "$deb" | grep -v -e '^ ' -e '^$' | sed "s/$version/$earlier/g"; echo "Status: install ok installed"; echo; } \
      >> "$work/status.ours"
  done
  stanza site-program 1.0 "$site" >> "$work/status.ours"
  upgrade "from an earlier build" "${station_set[@]}"
  echo "apt removes nothing: $(grep -c '^Inst ' "$work/apt.log") packages upgraded from an earlier build"
else
  echo "(apt-get is not installed: upgrades are not simulated)"
fi

step "unpack the station's package with the SDK's"
root=$work/root
for deb in "$station" "$work/packages"/lib*.deb "$work/packages"/quorvex-plugins_*.deb; do
  dpkg-deb -x "$deb" "$root"
done
# As the dynamic linker finds them in /usr/lib/<triplet> once installed; the plug-ins through the core library.
export LD_LIBRARY_PATH=$root/$libdir
program=$root/usr/bin/pyrosight
[ -L "$program" ] && [ -x "$program" ] || fail "no command usr/bin/pyrosight"
[ -f "$root/usr/share/applications/pyrosight.desktop" ] || fail "no menu entry"
[ -f "$root/usr/share/icons/hicolor/48x48/apps/pyrosight.png" ] || fail "no icon"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/pyrosight.svg" ] || fail "no scalable icon"
metainfo=$root/usr/share/metainfo/org.example.pyrosight.metainfo.xml
[ -f "$metainfo" ] || fail "no AppStream metainfo"
if command -v appstreamcli > /dev/null; then
  appstreamcli validate --no-net --pedantic "$metainfo" || fail "the AppStream metainfo does not validate"
fi
[ -f "$root/usr/share/man/man1/pyrosight.1.gz" ] || fail "no manual page"
for f in alarm.WAV alarm2.WAV dark.css; do
  [ -f "$root/usr/share/pyrosight/$f" ] || fail "no shared $f"
done
if ls -R "$root" | grep -qi 'M_Detect\|\.model$'; then fail "a detector model is in the package"; fi

# The program's environment: a home and data folder of the test's own, no sound device, the address files only
# where the program names them.
export HOME=$work/home XDG_DATA_HOME=$work/xdg PYROSIGHT_ALSA_PCM="file:FILE=$work/sound.raw,FORMAT=raw"
unset BRX_CONFIG_DIR QT_QPA_PLATFORM
mkdir -p "$HOME" "$work/start"
data=$XDG_DATA_HOME/pyrosight

step "--help, --version and a refused option create nothing, with no display"
answers() {
  local expected=$1 stream=$2 text=$3
  shift 3
  local rc=0
  (cd "$work/start" && env -u DISPLAY -u WAYLAND_DISPLAY "$program" "$@" > "$work/out" 2> "$work/err") || rc=$?
  [ "$rc" -eq "$expected" ] || { cat "$work/out" "$work/err"; fail "$* ended with $rc"; }
  grep -q -- "$text" "$work/$stream" || { cat "$work/out" "$work/err"; fail "$* did not say \"$text\" on std$stream"; }
}
answers 0 out "Usage: pyrosight" --help
answers 0 out "$data" --help
answers 0 out "^Pyrosight ${version//./\\.}\$" --version
answers 2 err "unknown option --frobnicate" --frobnicate
[ -z "$(ls -A "$work/start")" ] || fail "the start folder is not empty: $(ls -A "$work/start")"
[ ! -e "$XDG_DATA_HOME" ] || fail "the data folder was made"

step "a fresh data folder for one camera"
"$soak" --write-config --remote "$camera" --workdir "$data" > "$work/soak.log" 2>&1 || { cat "$work/soak.log"; fail "config"; }
# No sounds or style sheet of the data folder's own: the installation's are played and shown. Its style sheet
# (the test's copy in the scratch root) paints every widget magenta, which a screenshot can tell.
rm -f "$data/Storage/Local/alarm.WAV" "$data/Storage/Local/alarm2.WAV"
echo "QWidget { background-color: #ff00ff; }" > "$root/usr/share/pyrosight/dark.css"
echo "$bind" > "$data/bindip.txt"
echo "$camera" > "$data/enumip.txt"
"$camsim" --address "$camera" --scene people --frame-ms 40 --seconds 300 > "$work/camsim.log" 2>&1 &
pids+=($!)
within 10 grep -q "camsim-stream on" "$work/camsim.log" || { cat "$work/camsim.log"; fail "camsim"; }

step "the installed program screens under Xvfb"
cat > "$work/screen.sh" << 'EOF'
#!/usr/bin/env bash
# Under xvfb-run: the station, then a second start on its folder. Prints the station's pid first.
set -u
cd "$1/start"
"$2" > "$1/station.out" 2>&1 &
echo $! > "$1/station.pid"
while [ ! -e "$1/stop" ]; do sleep 0.2; done
EOF
chmod +x "$work/screen.sh"
# Display numbers of its own: xvfb-run -a picks the first free one from where it is told to start, and tests
# that start at the usual 99 side by side can pick the same.
xvfb-run -a -n $((400 + $$ % 400)) -s "-screen 0 1600x1000x24" "$work/screen.sh" "$work" "$program" \
  > "$work/xvfb.log" 2>&1 &
xvfb=$!
within 20 test -s "$work/station.pid" || fail "the station did not start"
station_pid=$(cat "$work/station.pid")
pids+=("$station_pid")
# The station's X display, as xvfb-run gave it.
environ() { tr '\0' '\n' < "/proc/$station_pid/environ" | sed -n "s/^$1=//p"; }
DISPLAY=$(environ DISPLAY) XAUTHORITY=$(environ XAUTHORITY)
export DISPLAY XAUTHORITY
log=$data/Storage/Local/log.txt
within 60 test -s "$log" || { cat "$work/station.out"; fail "no log in the data folder"; }
records() {
  sqlite3 -cmd ".timeout 3000" "file:$data/Storage/Data/data.db?mode=ro" "SELECT count(*) FROM base_brxrecord" 2>/dev/null
}
recorded() { [ "$(records)" -gt 0 ] 2>/dev/null; }
within 120 recorded || { cat "$work/station.out" "$log"; fail "no record in the data folder's database"; }
echo "records: $(records)"
# bindip.txt of the data folder: the camera SDK's command socket is on its address.
ss -uanp | grep "$bind:" | grep -q "pid=$station_pid," ||
  { ss -uanp; fail "the SDK did not bind $bind from the data folder's bindip.txt"; }
within 120 test -s "$work/sound.raw" || { cat "$log"; fail "no alarm sound played"; }
[ -z "$(ls -A "$work/start")" ] || fail "the station wrote into the folder it was started in: $(ls -A "$work/start")"
[ -f "$data/Storage/pyrosight.lock" ] || fail "no lock on the data folder"
if command -v import > /dev/null && command -v convert > /dev/null; then
  mkdir -p "$build/screenshots"
  import -window root "$build/screenshots/station-package.png"
  magenta=$(convert "$build/screenshots/station-package.png" -fill black +opaque "#ff00ff" -fill white -opaque "#ff00ff" -format "%[fx:mean]" info:)
  echo "magenta share of the screen: $magenta"
  awk -v m="$magenta" 'BEGIN { exit !(m > 0.1) }' || fail "the installation's style sheet is not on the screen"
fi

step "a second start on the same folder"
starts=$(grep -c "Application start." "$log")
(cd "$work/start" && exec "$program" > "$work/second.out" 2> "$work/second.err") &
second=$!
pids+=("$second")
within 30 grep -q "already runs in $data" "$work/second.err" || { cat "$work/second.err"; fail "the second start did not say so"; }
# Its window: a box of the second process on the station's display, until it is told to stop.
shown() {
  xwininfo -root -tree 2>/dev/null | awk '/"Pyrosight"/ {print $1}' | while read -r id; do
    xprop -id "$id" _NET_WM_PID 2>/dev/null
  done | grep -q "= $second\$"
}
if command -v xwininfo > /dev/null && command -v xprop > /dev/null; then
  within 30 shown || fail "the second start showed no window"
fi
kill -TERM "$second"
rc=0
wait "$second" || rc=$?
[ "$rc" -eq 1 ] || fail "the second start ended with $rc"
[ "$(grep -c "Application start." "$log")" -eq "$starts" ] || fail "the second start wrote into the log"
kill -0 "$station_pid" || fail "the station ended"

step "the station ends on SIGTERM and frees the folder"
kill -TERM "$station_pid"
within 60 bash -c "! kill -0 $station_pid 2>/dev/null" || fail "the station did not end"
tail -1 "$log" | grep -q "Application exit." || fail "no exit in the log"
[ ! -e "$data/Storage/pyrosight.lock" ] || fail "the lock stayed"
echo "the installed station works"
