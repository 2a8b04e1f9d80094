#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 60). Crashes land in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_report_descriptor fuzz_receive_path
mkdir -p build/fuzz/artifacts
for target in fuzz_report_descriptor fuzz_receive_path; do
  echo "== ${target} (${seconds} s)"
  build/fuzz/fuzz/${target} -max_total_time="${seconds}" -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1
done
