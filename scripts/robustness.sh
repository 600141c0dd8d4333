#!/usr/bin/env bash
# Robustness checks on sanitizer builds of the plug-ins:
#   fuzz           a dispatcher fuzzer per plug-in and an interface fuzzer per
#                  VST 3 bundle and per CLAP plug-in (libFuzzer, ASan + UBSan)
#   hostile-audio  NaN, inf, huge, denormal and DC input at 8 kHz..384 kHz (ASan + UBSan)
#   threads        processing against parameter, program and editor traffic, and
#                  many VST 3 and CLAP instances on several threads (TSan)
#
# Usage: robustness.sh [options] [WORK]
#   WORK            where build-asan, build-tsan and the fuzz corpora go (default: the source tree)
#   --fuzz, --hostile-audio, --threads   run only the named checks (default: all)
#   --long          long runs: FUZZ_SECONDS (default 600) per plug-in, THREAD_SECONDS (default 30)
#   --build-only    configure and build, run nothing; --no-build: run what is built
# Environment: FUZZ_SECONDS, THREAD_SECONDS override the durations; JOBS the build jobs (2).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build=1
run=1
long=0
checks=()
work=$root
for arg in "$@"; do
  case $arg in
    --fuzz|--hostile-audio|--threads) checks+=("${arg#--}") ;;
    --long) long=1 ;;
    --build-only) run=0 ;;
    --no-build) build=0 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    -*) echo "unknown option $arg" >&2; exit 2 ;;
    *) work=$arg ;;
  esac
done
[ ${#checks[@]} -gt 0 ] || checks=(fuzz hostile-audio threads)
mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ $long = 1 ]; then
  fuzz_seconds=${FUZZ_SECONDS:-600}
  thread_seconds=${THREAD_SECONDS:-30}
else
  fuzz_seconds=${FUZZ_SECONDS:-4}
  thread_seconds=${THREAD_SECONDS:-2}
fi
jobs=${JOBS:-2}
plugins=(sweepling quadspan twistband loudmire chambrel agedmire)

wants() { local c; for c in "${checks[@]}"; do [ "$c" = "$1" ] && return 0; done; return 1; }

# configure DIR SANITIZER: the plug-ins and the robustness programs only,
# built with clang (tests/robustness/CMakeLists.txt instruments them).
configure() {
  cmake -S "$root" -B "$1" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKESTRUNE_TESTS=OFF -DKESTRUNE_TOOLS=OFF -DKESTRUNE_SANITIZER="$2" >/dev/null
}

asan=$work/build-asan
tsan=$work/build-tsan
if [ $build = 1 ]; then
  if wants fuzz || wants hostile-audio; then
    configure "$asan" address
    ninja -C "$asan" -j "$jobs" hostile_audio $(printf 'fuzz_%s ' "${plugins[@]}") $(printf 'fuzz_vst3_%s ' "${plugins[@]}") \
      $(printf 'fuzz_clap_%s ' "${plugins[@]}")
  fi
  if wants threads; then
    configure "$tsan" thread
    ninja -C "$tsan" -j "$jobs" thread_traffic vst3_threads clap_threads
  fi
fi
[ $run = 1 ] || exit 0

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
failed=0

if wants fuzz; then
  for p in "${plugins[@]}" $(printf 'vst3_%s ' "${plugins[@]}") $(printf 'clap_%s ' "${plugins[@]}"); do
    corpus=$work/fuzz-corpus/$p
    artifacts=$work/fuzz-artifacts
    mkdir -p "$corpus" "$artifacts"
    echo "== fuzz $p (${fuzz_seconds} s)"
    if ! "$asan/tests/robustness/fuzz_$p" -max_total_time="$fuzz_seconds" -max_len=4096 -len_control=0 -timeout=20 \
         -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/$p-" "$corpus" \
         >"$work/fuzz-$p.log" 2>&1; then
      tail -n 60 "$work/fuzz-$p.log"
      echo "fuzz $p: FAILED (log $work/fuzz-$p.log)"
      failed=1
    else
      grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/fuzz-$p.log" | tail -n 2 || true
    fi
  done
fi

if wants hostile-audio; then
  echo "== hostile audio"
  "$asan/tests/robustness/hostile_audio" || failed=1
fi

if wants threads; then
  echo "== threads (${thread_seconds} s per plug-in)"
  for p in "${plugins[@]}"; do
    "$tsan/tests/robustness/thread_traffic" "$p" "$thread_seconds" || failed=1
    "$tsan/tests/robustness/vst3_threads" "$p" "$thread_seconds" || failed=1
    "$tsan/tests/robustness/clap_threads" "$p" "$thread_seconds" || failed=1
  done
fi

exit $failed
