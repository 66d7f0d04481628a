#!/usr/bin/env bash
# The launcher's third argument that pins a release to its SHA-256, for callers that know the file in
# advance. Signatures are made by the minisign command itself (see the README's section "Safe updates:
# https, a pin, a signature").
#
#   sign-update.sh pin FILE         print "sha256:<digest>", the argument that pins FILE
set -euo pipefail

usage() {
    sed -n '2,6s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

[ $# -eq 2 ] && [ "$1" = pin ] || usage
printf 'sha256:%s\n' "$(openssl dgst -sha256 -r "$2" | cut -d' ' -f1)"
