#!/bin/sh
# Builds the Debian package from the build folder into a scratch folder and checks that apt could
# install it (every dependency resolves to a Debian package), that it holds the helper, the SDK and
# its development files, and that the helper unpacked from it finds its libraries by itself.
#   package_test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qxrtc-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >/dev/null
deb=$(ls "$work"/tandrel_*.deb) || fail "cpack made no package"

# apt resolves the whole package without installing it.
apt-get install -s -q "$deb" >"$work/apt.txt" 2>&1 || { cat "$work/apt.txt" >&2; fail "apt could not install $deb"; }
grep -q '^Inst tandrel ' "$work/apt.txt" || { cat "$work/apt.txt" >&2; fail "apt would not install tandrel"; }

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents.txt"
for path in ./usr/bin/tandrel32 ./usr/lib/libqxrtc-audio-win.so.1 ./usr/lib/libqxrtc-audio-win.so \
            ./usr/include/qxrtc/qxrtc.h ./usr/lib/pkgconfig/qxrtc-audio.pc \
            ./usr/lib/cmake/QxRtcAudio/QxRtcAudioConfig.cmake ./usr/lib/tandrel/libagora_rtc_sdk.so; do
  grep -qx "$path" "$work/contents.txt" || fail "the package lacks $path"
done

dpkg-deb -x "$deb" "$work/root"
deps=$(env -u LD_LIBRARY_PATH ldd "$work/root/usr/bin/tandrel32")
echo "$deps" | grep -q 'not found' && fail "the unpacked helper misses libraries:
$deps"
echo "$deps" | grep -q "$work/root/usr/bin/../lib/libqxrtc-audio-win.so.1" ||
  fail "the unpacked helper does not load the SDK it came with:
$deps"
echo "package_test: $(basename "$deb") fine"
