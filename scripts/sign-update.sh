#!/usr/bin/env bash
# Keys and signatures for the launcher's optional third argument, with the openssl command alone.
#
#   sign-update.sh keygen KEY       make an Ed25519 private key in KEY (once), print its argument
#   sign-update.sh public KEY       print "ed25519:<public key>", the argument the calling program passes
#   sign-update.sh sign KEY FILE    write FILE.sig, the 64-byte signature to publish beside FILE
#   sign-update.sh pin FILE         print "sha256:<digest>", the argument that pins FILE instead
set -euo pipefail

usage() {
    sed -n '2,8s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

# The public key's 32 raw bytes are the last 32 of its DER form.
public_argument() {
    printf 'ed25519:%s\n' "$(openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | od -An -v -tx1 | tr -d ' \n')"
}

[ $# -ge 1 ] || usage
case "$1" in
keygen)
    [ $# -eq 2 ] || usage
    [ ! -e "$2" ] || { echo "sign-update.sh: $2 exists; a key is made once and kept" >&2; exit 1; }
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
    public_argument "$2"
    ;;
public)
    [ $# -eq 2 ] || usage
    public_argument "$2"
    ;;
sign)
    [ $# -eq 3 ] || usage
    openssl pkeyutl -sign -rawin -inkey "$2" -in "$3" -out "$3.sig"
    echo "wrote $3.sig" >&2
    ;;
pin)
    [ $# -eq 2 ] || usage
    printf 'sha256:%s\n' "$(openssl dgst -sha256 -r "$2" | cut -d' ' -f1)"
    ;;
*)
    usage
    ;;
esac
