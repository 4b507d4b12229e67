# Sourced by the reliability scripts: how the sanitizers report. Any report ends the process with a
# non-zero exit code, so the test or run that triggers it fails. No suppressions are needed.
# intercept_tls_get_addr=0: clang 14's runtime takes a thread's dynamic TLS block that happens to
# start 16 bytes into a page for one with the header glibc dropped in 2.25, reads a bogus range
# from before it, and LeakSanitizer's tracer dies on it at exit ("Tracer caught signal 11"). Which
# process that hits depends on where its blocks land; the render tool's full-disk test hit it every
# run. Without the interception the dynamic TLS blocks are not scanned as roots; no report shows
# anything only they held.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=second_deadlock_stack=1
# For ThreadSanitizer runs only: Mesa's llvmpipe rasterizer threads hand work back through atomics
# in uninstrumented code, which ThreadSanitizer cannot see, so it reports Mesa's own fence mutex as
# racing with itself. With no rasterizer threads llvmpipe draws on the calling thread, and every
# thread left is ours.
tsan_env=(env LP_NUM_THREADS=0)
