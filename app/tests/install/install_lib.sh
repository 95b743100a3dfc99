# Shared by the install tests: strict mode, a temporary folder of the test's own in WORK, removed at the end, and
# `fail`. Source it.
set -euo pipefail
WORK=$(mktemp -d /tmp/varlo-install-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
