#!/bin/sh
# Installs the build into a scratch prefix, checks what the installed files need at run time, and
# builds a small application against the installed SDK twice (pkg-config, CMake) and runs it.
#   install_test.sh BUILD_DIR SOURCE_DIR [SANITIZER]
set -eu
build=$1
source=$2
sanitize=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/qxrtc-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# Every library an installed file needs comes from the system (Debian's packages) or the prefix.
for file in "$prefix/bin/tandrel32" "$prefix"/lib/libqxrtc-audio-win.so.1 "$prefix/lib/tandrel/libagora_rtc_sdk.so"; do
  [ -f "$file" ] || fail "not installed: $file"
  deps=$(env -u LD_LIBRARY_PATH ldd "$file") || fail "ldd $file failed"
  echo "$deps" | grep -q 'not found' && fail "$file needs a library that is not found:
$deps"
  echo "$deps" | awk '/=>/ {print $3}' | while read -r lib; do
    case "$lib" in
      /lib/*|/usr/lib/*|"$prefix"/*) ;;
      *) fail "$file loads $lib, which is neither a system library nor installed" ;;
    esac
  done
done

# The SDK shows one symbol.
exports=$(nm -D --defined-only "$prefix/lib/libqxrtc-audio-win.so.1" | awk '{print $3}')
[ "$exports" = createQxRtcEngine ] || fail "the SDK exports more than createQxRtcEngine: $exports"

flags=""
[ -n "$sanitize" ] && flags="-fsanitize=$sanitize"

# pkg-config
PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
c++ -std=c++17 $flags "$source/tests/install/app/main.cpp" -o "$work/app-pkgconfig" \
  $(pkg-config --cflags --libs qxrtc-audio) -Wl,-rpath,"$prefix/lib"
"$work/app-pkgconfig" | grep -q '^engine ok' || fail "the pkg-config build did not run"

# CMake
cmake -S "$source/tests/install/app" -B "$work/app-cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/app-cmake" >/dev/null
"$work/app-cmake/app" | grep -q '^engine ok' || fail "the CMake build did not run"
echo "install_test: installed tree and both application builds fine"
