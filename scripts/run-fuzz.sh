#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for SECONDS (default 60) from the
# project's seed corpus. Fails on any crash, leak, sanitizer report, timeout
# or property failure; what was found is left in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

findings=build/fuzz/findings
mkdir -p "$findings"
targets=(fuzz_read fuzz_roundtrip fuzz_geometry fuzz_names)
# The conversion's target exists only where Open CASCADE was found; its
# suppressions name the allocations Open CASCADE keeps for the process.
if [[ -x build/fuzz/fuzz/fuzz_convert ]]; then targets+=(fuzz_convert); fi
for target in "${targets[@]}"; do
  work=build/fuzz/corpus-$target
  rm -rf "$work" && mkdir -p "$work"
  cp fuzz/corpus/* "$work"/
  echo "run-fuzz: $target for ${seconds}s"
  LSAN_OPTIONS=suppressions=$PWD/tests/convert/lsan.supp:fast_unwind_on_malloc=0 build/fuzz/fuzz/$target "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$findings/$target-" -print_final_stats=1 2>&1 | tail -n 15
done
if compgen -G "$findings/*" >/dev/null; then
  echo "run-fuzz: findings in $findings" >&2
  exit 1
fi
