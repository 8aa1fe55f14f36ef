#!/usr/bin/env bash
# Builds the libFuzzer target of the pack zip reader and the package unpacker
# (check mode) with clang and runs it for a bounded time (FUZZ_SECONDS,
# default 60). A crash or sanitizer report fails.
#   tests/fuzz/run.sh [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="${1:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-60}"
mkdir -p "$out/seeds" "$out/corpus" "$out/artifacts"
out="$(cd "$out" && pwd)"

cxx="${FUZZ_CXX:-clang++}"
# Qt is built with reduced relocations: position-independent code is required.
common=(-std=c++20 -g -O1 -fPIC -I"$root/src" -I"$root/tests/samples/data"
        $(pkg-config --cflags Qt6Core zlib))
libs=($(pkg-config --libs Qt6Core zlib))
sources=("$root/src/core/HubPackArchive.cpp" "$root/src/core/SafeZipExtractor.cpp" "$root/src/core/HubLog.cpp"
         "$root/src/core/Utf8Decode.cpp" "$root/src/platform/Paths.cpp" "$root/src/platform/PrivateFiles.cpp"
         "$root/src/core/PathNames.cpp" "$root/src/platform/SystemError.cpp" "$root/src/core/HubPackListing.cpp"
         "$root/src/platform/LargeBuffers.cpp")

"$cxx" "${common[@]}" -o "$out/make_seeds" "$here/make_seeds.cpp" "${libs[@]}"
"$cxx" "${common[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -o "$out/fuzz_packarchive" "$here/fuzz_packarchive.cpp" "${sources[@]}" "${libs[@]}"

"$out/make_seeds" "$out/seeds"
cd "$out"
# The corpus grows between runs in the build folder; the seeds stay small and generated.
ASAN_OPTIONS=detect_leaks=1 ./fuzz_packarchive -max_total_time="$seconds" -max_len=70000 \
  -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$out/artifacts/" \
  "$out/corpus" "$out/seeds"
