#!/usr/bin/env bash
# The launcher own-network: the program runs in a network namespace of its own with its loopback up, or, where
# none can be made (here: as an ordinary user), on the given loopback, saying so on stderr and with
# PYRO_NETWORK_SHARED=1 in its environment; the program's exit status comes back. Skipped (77) where the test
# itself gets no namespace: it cannot tell then.
#
# own_network_test.sh <own-network>
set -euo pipefail
launcher=$1
fail() { echo "FAILED: $*"; exit 1; }
outside=$(readlink /proc/self/ns/net)
report=$("$launcher" sh -c 'echo "$(readlink /proc/self/ns/net) ${PYRO_NETWORK_SHARED:-own} $(cat /sys/class/net/lo/flags)"' 2> err.$$) ||
  { cat err.$$; rm -f err.$$; fail "own-network failed"; }
said=$(cat err.$$)
rm -f err.$$
read -r inside mode flags <<< "$report"
if [ "$mode" != own ]; then
  echo "skipped: own-network makes no namespace here, so it cannot be tested: $said"
  exit 77
fi
[ -z "$said" ] || fail "own-network said: $said"
[ "$inside" != "$outside" ] || fail "the program ran in the given namespace"
(( flags & 1 )) || fail "the loopback is down in the new namespace (flags $flags)"

# An ordinary user makes no namespace: the program runs all the same, told and telling.
if command -v setpriv > /dev/null; then
  rc=0
  report=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$launcher" sh -c \
    'echo "$(readlink /proc/self/ns/net) ${PYRO_NETWORK_SHARED:-own}"; exit 7' 2> err.$$) || rc=$?
  said=$(cat err.$$)
  rm -f err.$$
  [ "$rc" -eq 7 ] || fail "the program's status came back as $rc"
  read -r inside mode <<< "$report"
  [ "$inside" = "$outside" ] && [ "$mode" = 1 ] || fail "as an ordinary user: $report"
  grep -q "^own-network: no network namespace of its own (not root): the program shares the loopback" <<< "$said" ||
    fail "as an ordinary user own-network said: $said"
fi
echo "own-network: a namespace of its own as root; shared and said so as an ordinary user"
