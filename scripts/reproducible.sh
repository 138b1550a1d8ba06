#!/usr/bin/env bash
# Builds the Windows modules twice, from copies of the source in two
# temporary folders of different paths, a moment apart, and compares the
# bytes: a published module can only be checked against our source if
# every build of one commit gives the very same file.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
modules=(ORIM_TR410 QAV_MetricOnly_US_450 QAV_98_200L_Fuel_Quantity)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() {  # build FOLDER
  mkdir -p "$1"
  (cd "$here" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$1")
  (cd "$1" && cmake --preset windows >/dev/null && cmake --build --preset windows -j"${JOBS:-2}" --target "${modules[@]}" >/dev/null)
}

build "$work/a"
sleep 2
build "$work/a-second-build-in-a-longer-folder-name"
passed=0 failed=0
for module in "${modules[@]}"; do
  if cmp -s "$work/a/build/windows/modules/$module.gau" "$work/a-second-build-in-a-longer-folder-name/build/windows/modules/$module.gau"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED $module.gau differs between two builds of the same source"
  fi
done
echo "reproducible modules: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
