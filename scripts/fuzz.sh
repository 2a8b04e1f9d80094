#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 60). Crashes land in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh tests
seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_report_descriptor fuzz_receive_path fuzz_property_file fuzz_replay_trace
mkdir -p build/fuzz/artifacts
for target in fuzz_report_descriptor fuzz_receive_path fuzz_property_file fuzz_replay_trace; do
  echo "== ${target} (${seconds} s)"
  # The property file target starts from the golden test files; what it
  # finds goes to its own corpus under build/, never into the tests.
  corpus=()
  if [ "${target}" = fuzz_property_file ]; then
    mkdir -p build/fuzz/corpus/${target}
    corpus=(build/fuzz/corpus/${target} tests/files/data)
  fi
  if [ "${target}" = fuzz_replay_trace ]; then
    mkdir -p build/fuzz/corpus/${target}
    corpus=(build/fuzz/corpus/${target} tests/e2e/traces)
  fi
  build/fuzz/fuzz/${target} "${corpus[@]}" -max_total_time="${seconds}" -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1
done
