#!/usr/bin/env bash
# The Windows cross build and its zip.
set -euo pipefail
# shellcheck source=tools/lib.sh
source "$(dirname "$0")/../lib.sh"

usage() {
  cat <<'EOF'
usage: bash tools/windows/build.sh [--build-dir DIR] OUTDIR

  --build-dir DIR  cross build directory (default build-win; what
                   tools/windows/wine-test.sh --win-build takes)
  OUTDIR           where the zip is written (created when missing)

Cross-builds Velkaro for 64-bit Windows with Debian's mingw-w64 and packs
velkaro-VERSION-win64.zip. Besides velkaro.exe, its three flavour copies and
the simulated controller velkaro-sim.exe it builds velkaro_tests.exe and
snap7_link_test.exe, which tools/windows/wine-test.sh runs under wine.
GoogleTest for Windows is built once from Debian's googletest sources into
DIR/_gtest-install. A downloaded Snap7 tarball can be handed in
SNAP7_TARBALL, extra CMake arguments in VELKARO_CMAKE_ARGS. Run as root on a fresh Debian 12 machine it
installs the packages it needs first.
EOF
}

build_dir=build-win
out_dir=
while (($#)); do
  case "$1" in
    --build-dir) build_dir=${2:?--build-dir needs a directory}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) usage_error "unknown option $1" ;;
    *) out_dir=$1; shift ;;
  esac
done
[[ -n $out_dir ]] || usage_error "no OUTDIR given"
mkdir -p "$out_dir"
out_dir=$(cd "$out_dir" && pwd)
[[ $build_dir = /* ]] || build_dir=$repo_root/$build_dir

triple=x86_64-w64-mingw32
toolchain=$repo_root/cmake/toolchain-mingw-w64.cmake

ensure_packages cmake ninja-build g++-mingw-w64-x86-64-posix googletest zip \
  ca-certificates

cmake_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release)
# GoogleTest is not packaged for mingw: build it from Debian's sources.
gtest_prefix=$build_dir/_gtest-install
if [[ ! -f $gtest_prefix/lib/libgtest.a ]]; then
  echo "== GoogleTest for Windows ($(elapsed) s)"
  cmake -S /usr/src/googletest -B "$build_dir/_gtest" -G Ninja "${cmake_args[@]}" \
        -DCMAKE_INSTALL_PREFIX="$gtest_prefix" >/dev/null
  cmake --build "$build_dir/_gtest" -j "$build_jobs" --target install >/dev/null
fi
# Tests are discovered when they run (under wine), not after linking.
cmake_args+=(-DVELKARO_BUILD_TESTS=ON -DCMAKE_PREFIX_PATH="$gtest_prefix"
             -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST)

echo "== velkaro for Windows ($(elapsed) s)"
configure_build "$build_dir" "${cmake_args[@]}" >/dev/null
# Only the programs that Windows gets: the benchmarks are POSIX programs.
cmake --build "$build_dir" -j "$build_jobs" \
  --target velkaro velkaro-sim velkaro_tests snap7_link_test

# A static program needs only DLLs that every Windows has.
allowed="ADVAPI32.dll KERNEL32.dll msvcrt.dll WINMM.dll WS2_32.dll"
for exe in velkaro.exe tools/velkaro-sim.exe; do
  imports=$("$triple-objdump" -p "$build_dir/$exe" |
            sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
  echo "$(basename "$exe") imports: $imports"
  for dll in $imports; do
    [[ " $allowed " == *" $dll "* ]] ||
      die "$exe imports $dll; only $allowed may be imported"
  done
done

echo "== package ($(elapsed) s)"
cache=$build_dir/CMakeCache.txt
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
snap7_patch=$(sed -n 's/^VELKARO_SNAP7_PATCH:BOOL=//p' "$cache")
if [[ $snap7_patch == ON ]]; then
  snap7_dir=$build_dir/_deps/snap7/patched/package/deps/snap7
else
  snap7_dir=$build_dir/_deps/snap7/unpatched/package/deps/snap7
fi
[[ -d $snap7_dir ]] || snap7_dir=$build_dir/_deps/snap7/package/deps/snap7
name=velkaro-$version-win64
stage=$build_dir/package
rm -rf "$stage"
mkdir -p "$stage/$name/profiles" "$stage/$name/docs"

for exe in velkaro velkaro-statistic velkaro-context velkaro-plugin tools/velkaro-sim; do
  "$triple-strip" -o "$stage/$name/$(basename "$exe").exe" "$build_dir/$exe.exe"
done
# Text files get Windows line ends (CR LF), whatever they had.
to_crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1" >"$2"; }
to_crlf README.md "$stage/$name/README.md"
for profile in profiles/*.Prf; do
  if [[ -e $profile ]]; then to_crlf "$profile" "$stage/$name/$profile"; fi
done
for doc in monitoring-hosts.md windows.md THIRD-PARTY-NOTICE.md; do
  if [[ -e docs/$doc ]]; then to_crlf "docs/$doc" "$stage/$name/docs/$doc"; fi
done
for licence in lgpl-3.0.txt gpl.txt; do
  to_crlf "$snap7_dir/$licence" "$stage/$name/docs/$licence"
done
# The monitoring-host wrappers for Windows: the PRTG sensor's velkaro.cmd
# and the script monitor's PowerShell body.
mkdir -p "$stage/$name/hosts/windows"
for wrapper in hosts/windows/velkaro.cmd hosts/windows/velkaro-statistic-monitor.ps1; do
  to_crlf "$wrapper" "$stage/$name/$wrapper"
done
# The prtg value lookups of the decoded health channels (CR LF already).
mkdir -p "$stage/$name/hosts/lookups"
cp hosts/lookups/*.ovl "$stage/$name/hosts/lookups/"
# A modified Snap7 carries its modifications next to the notice.
if [[ $snap7_patch == ON ]]; then
  for patch_file in patches/snap7-*.patch; do
    if [[ -e $patch_file ]]; then cp "$patch_file" "$stage/$name/docs/"; fi
  done
fi

# The same sources give the same zip: fixed times, sorted names, no extra
# file attributes.
stamp=$(git log -1 --format=%ct 2>/dev/null || echo 0)
find "$stage/$name" -exec touch -h -d "@$stamp" {} +
zip_file=$out_dir/$name.zip
rm -f "$zip_file"
(cd "$stage" && find "$name" -type f | LC_ALL=C sort |
   TZ=UTC zip -q -X -D -9 "$zip_file" -@)
echo "$zip_file ($(stat -c %s "$zip_file") bytes):"
unzip -Z1 "$zip_file" | sed 's/^/  /'
echo "== done ($(elapsed) s)"
