#!/bin/bash
# Makes a throwaway signing key, a tiny Debian package signed with it, and the debsig-verify
# policy and keyring directories that trust that key. For tests and the demo only.
#
#   make_signed_package.sh OUTDIR [VERSION [NAME]]
#
# VERSION defaults to 1.0-1, NAME (the package's name) to torvex-test-pkg. The key is made on the first run in OUTDIR and reused after,
# so several versions can be signed with one key. Results in OUTDIR:
#   keyid                              the signing key's id (names both directories below)
#   debsig/policies/KEYID/torvex-test.pol
#   debsig/keyrings/KEYID/torvex-test.gpg
#   upgrade.conf                       installation settings pointing at those directories
#   torvex-bp-VERSION-i386.deb         the signed package (installs /opt/torvex-test/VERSION,
#                                      or /opt/NAME/VERSION for another NAME)
#   unsigned/torvex-bp-VERSION-i386.deb  the same package without a signature
# The package is architecture all, no dependencies. With TEST_PACKAGE_CONFFILE set it also
# ships /etc/NAME/probe.conf holding that text, as a configuration file (conffile). With
# PAYLOAD_KB set it also holds /opt/NAME/payload, that many KiB of pseudo-random bytes, the same
# in every version (so that versions differ in a few bytes only), stored uncompressed unless
# PACKAGE_COMPRESSION names dpkg-deb's compressor (debdelta needs a compressed one).
# With TORVEX_TEST_PACKAGE_PAD_BYTES=N it also holds N random bytes (/opt/NAME/padding), for
# tests that need a package of some size.
set -euo pipefail

out=${1:?usage: make_signed_package.sh OUTDIR [VERSION]}
version=${2:-1.0-1}
name=${3:-torvex-test-pkg}
case "$name" in
torvex-test-pkg) files=opt/torvex-test ;;
torvex-test-*) files=opt/$name ;;
*) echo "make_signed_package.sh: a throwaway name torvex-test-... only, not '$name'" >&2; exit 2 ;;
esac
mkdir -p "$out"
out=$(cd "$out" && pwd)
log="$out/make_signed_package.log"
: >"$log"
# Quiet on success; the tools' chatter is shown only when a step fails.
trap 'status=$?; [ $status -eq 0 ] || cat "$log" >&2' EXIT

export GNUPGHOME="$out/gnupg"
if [ ! -s "$out/keyid" ]; then
    rm -rf "$GNUPGHOME"
    mkdir -m 700 "$GNUPGHOME"
    # debsigs signs with SHA1 unless told otherwise, and debsig-verify rejects that.
    echo 'personal-digest-preferences SHA512 SHA256' >"$GNUPGHOME/gpg.conf"
    gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
        --quick-generate-key 'Torvex Test Signing <test-signing@torvex.invalid>' rsa2048 sign never \
        2>>"$log"
    gpg --batch --with-colons --list-secret-keys 2>>"$log" | awk -F: '$1 == "sec" { print $5; exit }' \
        >"$out/keyid.tmp"
    mv "$out/keyid.tmp" "$out/keyid"
fi
keyid=$(cat "$out/keyid")
fpr=$(gpg --batch --with-colons --fingerprint "$keyid" 2>>"$log" | awk -F: '$1 == "fpr" { print $10; exit }')

policies="$out/debsig/policies/$keyid"
keyrings="$out/debsig/keyrings/$keyid"
mkdir -p "$policies" "$keyrings"
gpg --batch --export "$keyid" >"$keyrings/torvex-test.gpg" 2>>"$log"
cat >"$policies/torvex-test.pol" <<POL
<?xml version="1.0"?>
<!DOCTYPE Policy SYSTEM "https://www.debian.org/debsig/1.0/policy.dtd">
<Policy xmlns="https://www.debian.org/debsig/1.0/">
  <Origin Name="Torvex test" id="$keyid" Description="Throwaway key of the tests"/>
  <Selection>
    <Required Type="origin" File="torvex-test.gpg" id="$keyid"/>
  </Selection>
  <Verification MinOptional="0">
    <Required Type="origin" File="torvex-test.gpg" id="$keyid"/>
  </Verification>
</Policy>
POL
cat >"$out/upgrade.conf" <<CONF
[signature]
policies_dir=$out/debsig/policies
keyrings_dir=$out/debsig/keyrings
CONF

work=$(mktemp -d "$out/build.XXXXXX")
trap 'status=$?; rm -rf "$work"; [ $status -eq 0 ] || cat "$log" >&2' EXIT
mkdir -p "$work/pkg/DEBIAN" "$work/pkg/$files"
echo "$version" >"$work/pkg/$files/VERSION"
if [ -n "${TEST_PACKAGE_CONFFILE+set}" ]; then
    mkdir -p "$work/pkg/etc/$name"
    printf '%s\n' "$TEST_PACKAGE_CONFFILE" >"$work/pkg/etc/$name/probe.conf"
    echo "/etc/$name/probe.conf" >"$work/pkg/DEBIAN/conffiles"
fi
compression=gzip
if [ -n "${PAYLOAD_KB:-}" ]; then
    python3 -c 'import random, sys
r = random.Random(1)
out = sys.stdout.buffer
for _ in range(int(sys.argv[1])):
    out.write(r.randbytes(1024))' "$PAYLOAD_KB" >"$work/pkg/$files/payload"
    compression=none
fi
compression=${PACKAGE_COMPRESSION:-$compression}
pad=${TORVEX_TEST_PACKAGE_PAD_BYTES:-0}
[ "$pad" -eq 0 ] || head -c "$pad" /dev/urandom >"$work/pkg/$files/padding"
cat >"$work/pkg/DEBIAN/control" <<CTL
Package: $name
Version: $version
Architecture: all
Maintainer: Torvex Tests <test-signing@torvex.invalid>
Section: misc
Priority: optional
Description: throwaway package of the updater tests
 Installs only /$files/VERSION (and a configuration file when asked).
CTL
name="torvex-bp-$version-i386.deb"
dpkg-deb --root-owner-group -Z"$compression" --build "$work/pkg" "$work/$name" >>"$log" 2>&1
mkdir -p "$out/unsigned"
cp "$work/$name" "$out/unsigned/$name"
debsigs --sign=origin -k "$keyid" "$work/$name" >>"$log" 2>&1
mv "$work/$name" "$out/$name"
echo "$fpr" >"$out/fingerprint"
gpgconf --kill gpg-agent 2>/dev/null || true
