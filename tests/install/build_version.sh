#!/usr/bin/env bash
# The build's version (cmake/BuildVersion.cmake) on scratch trees: a later commit, on the same day, a later one or
# one with a clock behind, has a higher Debian version than an earlier, and every build from a commit one higher than the first release;
# a tree outside git, also one unpacked inside another checkout, builds with a version that says so, between
# the two; the changelog's top entry and the header name the version, and an unchanged version rewrites nothing.
#
# build_version.sh <cmake> <BuildVersion.cmake> <packaging/changelog>
set -euo pipefail
cmake=$1 script=$2 changelog=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
# The version of the tree $1, written into $2.
version() {
  "$cmake" -DSOURCE="$1" -DBASE=0.1.0 -DOUT="$2" -DCHANGELOG="$changelog" -DTEMPLATES= -P "$script"
  cat "$2/version.txt"
}
newer() { dpkg --compare-versions "$1" gt "$2" || fail "$1 is not higher than $2"; }

tree=$work/tree
mkdir -p "$tree"
git -C "$tree" init -q
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org
commit() {
  echo "$1" > "$tree/file"
  git -C "$tree" add file
  GIT_COMMITTER_DATE="$2" GIT_AUTHOR_DATE="$2" git -C "$tree" commit -q -m "$1"
}
commit one "2026-12-18T09:00:00Z"
first=$(version "$tree" "$work/out")
[[ "$first" =~ ^0\.1\.0\+git20261218\.1\.g[0-9a-f]{10}$ ]] || fail "first commit: $first"
newer "$first" 0.1.0
grep -qx "#define PYRO_BUILD_VERSION \"$first\"" "$work/out/pyro_version.h" || fail "the header"
head -1 "$work/out/changelog" | grep -qxF "pyrosight ($first) unstable; urgency=medium" || fail "the changelog's top"
grep -q "^ -- .*>  Fri, 18 Dec 2026 09:00:00 +0000$" "$work/out/changelog" || fail "the changelog's date"
[ "$(tail -n +7 "$work/out/changelog")" = "$(cat "$changelog")" ] || fail "the changelog's history"
stamp=$(stat -c %Y.%N "$work/out/pyro_version.h")
sleep 1.1
[ "$(version "$tree" "$work/out")" = "$first" ] || fail "the same commit again"
[ "$(stat -c %Y.%N "$work/out/pyro_version.h")" = "$stamp" ] || fail "an unchanged version rewrote the header"

commit two "2026-12-18T08:00:00Z"  # the same day, a clock behind
second=$(version "$tree" "$work/out")
newer "$second" "$first"
commit three "2027-01-02T10:00:00Z"
third=$(version "$tree" "$work/out")
newer "$third" "$second"
commit four "2026-12-17T10:00:00Z"  # a clock days behind
fourth=$(version "$tree" "$work/out")
newer "$fourth" "$third"

# Outside git: a tree of its own, and one unpacked inside another checkout.
mkdir "$work/plain" "$tree/unpacked"
for t in "$work/plain" "$tree/unpacked"; do
  outside=$(version "$t" "$work/out-$(basename "$t")")
  [ "$outside" = "0.1.0+0.nogit" ] || fail "outside git ($t): $outside"
  newer "$outside" 0.1.0
  newer "$first" "$outside"
done
echo "versions: $first < $second < $third < $fourth; outside git 0.1.0+0.nogit"
