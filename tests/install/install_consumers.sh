#!/usr/bin/env bash
# Installs the two SDKs (their install components, as their Debian packages hold them) into a scratch prefix,
# builds two small C programs against it with pkg-config alone and runs them: the camera one against
# camsim-stream on a loopback address, the network one on the installed backend plug-in. Then builds the same
# programs through the installed CMake packages. Any broken install rule fails it.
#
# install_consumers.sh <build dir> <libdir> <camsim-stream> <C compiler> <camera address> <pkg-config modules,...>
#                      <SDK components,...> <CMake generator> [extra compiler flags...]
set -euo pipefail
build=$1 libdir=$2 camsim=$3 cc=$4 camera=$5 modules=$6 components=$7 generator=$8
shift 8
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
camsim_pid=
cleanup() {
  if [ -n "$camsim_pid" ]; then
    kill -TERM "$camsim_pid" 2>/dev/null || true
    wait "$camsim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
step() { echo "== $*"; }

step "cmake --install of the SDK components into a scratch prefix"
prefix=$work/prefix
for component in ${components//,/ }; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >> "$work/install.log"
done
# Only the SDK's products: no programs at all, and no plug-ins but the SDK's two, in its plug-in folder.
if [ -d "$prefix/bin" ]; then
  echo "programs were installed:" "$prefix"/bin/*
  exit 1
fi
plugins=$(cd "$prefix/$libdir/quorvex" 2>/dev/null && echo *.qvp)
if [ "$plugins" != "drovak.qvp quorvex_nxr.qvp" ]; then
  echo "installed plug-ins in $libdir/quorvex: $plugins (expected drovak.qvp quorvex_nxr.qvp)"
  exit 1
fi
# Every shared library carries its major version: lib<name>.so.1 with that SONAME, lib<name>.so (the name
# programs link with) a link to it; the library folder holds nothing else that is a shared object.
libraries=0
for f in "$prefix/$libdir"/*.so*; do
  name=$(basename "$f")
  case $name in
    lib*.so)
      if [ "$(readlink "$f")" != "$name.1" ]; then echo "$name is not a link to $name.1"; exit 1; fi ;;
    lib*.so.1)
      soname=$(readelf -d "$f" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
      if [ "$soname" != "$name" ]; then echo "$name has the SONAME '$soname'"; exit 1; fi
      libraries=$((libraries + 1)) ;;
    *) echo "unversioned shared object $name in $libdir"; exit 1 ;;
  esac
done
[ "$libraries" -ge 7 ] || { echo "only $libraries versioned libraries in $libdir"; exit 1; }

# The programs find the libraries through their run path and the plug-ins through the core library's: no
# LD_LIBRARY_PATH, and nothing beside the programs but the SDK's two address files. A sanitizer's dlopen
# interceptor hides the core library as the caller, so that dlopen never reads its run path: sanitized
# builds name the folders in LD_LIBRARY_PATH instead.
unset LD_LIBRARY_PATH
for flag in "$@"; do
  if [[ $flag == -fsanitize=* ]]; then export LD_LIBRARY_PATH=$prefix/$libdir:$prefix/$libdir/quorvex; fi
done
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
for m in ${modules//,/ }; do
  pkg-config --exists --print-errors "$m"
  # Written for this prefix: it names the prefix itself, not a way there from the file.
  [ "$(pkg-config --variable=prefix "$m")" = "$prefix" ] ||
    { echo "$m.pc: prefix $(pkg-config --variable=prefix "$m"), not $prefix"; exit 1; }
done

step "build the consumers with pkg-config"
app=$work/app
mkdir "$app"
build_with() {
  local program=$1 module=$2
  shift 2
  # shellcheck disable=SC2046  # pkg-config's flags are meant to split
  "$cc" -std=c11 -Wall -Wextra -Werror -pthread "$@" -o "$app/$program" "$here/$program.c" \
    $(pkg-config --cflags --libs "$module") -Wl,-rpath,"$(pkg-config --variable=libdir "$module")"
}
extra=("$@")
set --
build_with camera_consumer PyrosightSDKLib "${extra[@]}"
build_with network_consumer quorvex "${extra[@]}"

step "run the network consumer on the installed quorvex_nxr.qvp"
timeout 60 "$app/network_consumer" "$work"

step "run the camera consumer against camsim-stream on $camera"
# The SDK reads these beside the running program: pinned to loopback, enumerating only the simulated camera.
echo 127.0.0.1 > "$app/bindip.txt"
echo "$camera" > "$app/enumip.txt"
"$camsim" --address "$camera" --seconds 90 > "$work/camsim.log" 2>&1 &
camsim_pid=$!
for _ in $(seq 100); do
  grep -q "camsim-stream on" "$work/camsim.log" && break
  kill -0 "$camsim_pid" 2>/dev/null || { cat "$work/camsim.log"; exit 1; }
  sleep 0.1
done
timeout 60 "$app/camera_consumer" "$camera"

step "build the consumers through the installed CMake packages"
cmake -S "$here/package" -B "$work/package" -G "$generator" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="${extra[*]}" -DCMAKE_EXE_LINKER_FLAGS="${extra[*]}" > "$work/package.log" ||
  { cat "$work/package.log"; exit 1; }
cmake --build "$work/package" > "$work/package-build.log" || { cat "$work/package-build.log"; exit 1; }
timeout 60 "$work/package/network_consumer" "$work/package"
echo "installed SDKs work"
