#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the demo need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkgconf ccache git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  # desktop program
  qtbase5-dev libqt5sql5-sqlite libqt5serialport5-dev qttools5-dev
  libspdlog-dev libfmt-dev libasound2-dev sqlite3
  # HTTP client of the cloud platform and the SMS gateway
  libcurl4-openssl-dev
  # video and images
  libopenh264-dev libyuv-dev libjpeg62-turbo-dev libturbojpeg0-dev libgdcm-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  python3-gi gir1.2-gst-rtsp-server-1.0
  # RTSP test server of the client tests (C API of gst-rtsp-server)
  libgstrtspserver-1.0-dev
  # video-analysis SDK
  libeigen3-dev rapidjson-dev libjsmn-dev zlib1g-dev libarchive-dev libssl-dev
  libprotobuf-dev protobuf-compiler
  libopencv-core-dev libopencv-imgproc-dev libopencv-dnn-dev libhnswlib-dev libopenblas-dev
  # test doubles and by-hand checks
  libopencv-imgcodecs-dev
  xvfb xauth imagemagick x11-apps x11-utils fonts-dejavu-core ffmpeg socat zip iproute2
  # the Debian packages of the station and the SDKs (cpack's dependency list and shlibs) and their check
  dpkg-dev file lintian
  # clicks and keys into the program under Xvfb, for trying it by hand as a user would
  xdotool
  # a bare Debian root, for trying the packages in it by hand (apt install, no Recommends)
  debootstrap
  # the program's Chinese texts under Xvfb (without it they show as empty boxes)
  fonts-wqy-microhei
  # the toolbar, menu and tree pictures (taken into the resources at build time) and lupdate of the
  # translation check
  adwaita-icon-theme qttools5-dev-tools
  # tools/failfs, a data disk that fails or stops answering, for trying the program by hand
  libfuse3-dev fuse3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${#missing[@]} packages"
