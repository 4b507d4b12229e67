# Sourced by the reliability scripts: how the sanitizers report. Any report ends the process with a
# non-zero exit code, so the test or run that triggers it fails. No suppressions are needed.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=second_deadlock_stack=1
# For ThreadSanitizer runs only: Mesa's llvmpipe rasterizer threads hand work back through atomics
# in uninstrumented code, which ThreadSanitizer cannot see, so it reports Mesa's own fence mutex as
# racing with itself. With no rasterizer threads llvmpipe draws on the calling thread, and every
# thread left is ours.
tsan_env=(env LP_NUM_THREADS=0)
