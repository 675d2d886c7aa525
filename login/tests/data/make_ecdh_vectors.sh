#!/usr/bin/env bash
# Makes ecdh_vectors.txt with the openssl command line alone, so that the ECDH test compares our
# code with an independent computation. Each line: name, private scalar A, private scalar B,
# compressed public key A, compressed public key B, shared secret, MD5 of the shared secret (hex).
# The last row is searched until the shared secret begins with a zero byte.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

key() {  # $1: name
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:secp192k1 -out "$1.pem" 2>/dev/null
    openssl pkey -in "$1.pem" -pubout -out "$1.pub.pem"
}
scalar() { openssl ec -in "$1.pem" 2>/dev/null | openssl asn1parse | awk -F: '/OCTET STRING/ {print $NF}'; }
compressed() {
    openssl ec -in "$1.pem" -pubout -conv_form compressed -outform DER 2>/dev/null | tail -c 25 | od -An -v -tx1 | tr -d ' \n'
}
secret() { openssl pkeyutl -derive -inkey a.pem -peerkey b.pub.pem | od -An -v -tx1 | tr -d ' \n'; }
row() {  # $1: row name
    local s
    s=$(secret)
    printf '%s %s %s %s %s %s %s\n' "$1" "$(scalar a)" "$(scalar b)" "$(compressed a)" "$(compressed b)" "$s" \
        "$(openssl pkeyutl -derive -inkey a.pem -peerkey b.pub.pem | openssl dgst -md5 -r | cut -d' ' -f1)"
}

for name in random_pair_1 random_pair_2; do
    key a
    key b
    row "$name"
done
while :; do
    key a
    key b
    case "$(secret)" in 00*) break ;; esac
done
row secret_with_leading_zero
