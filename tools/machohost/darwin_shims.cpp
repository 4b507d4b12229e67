/*
 * Serves the imports of a Darwin bundle running on Linux. resolveImport looks a name up in a table
 * built once and answers with a shim, a data object inside `state`, or glibc's own function of
 * that name. The shims convert what differs between the systems, such as error numbers, flags,
 * clock ids, record layouts and static lock initialisers, and then mostly call glibc. setShimImage
 * has to run before the bundle's code, because it fills the stdio pointers, the ctype table and
 * the image that the loader shims and the exception report consult. Refused allocations, raised
 * exceptions and loader events collect in `state` for the host to read.
 */
#include "machohost/darwin_shims.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unwind.h>

#include <ctype.h>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "machohost/darwin_variadic.h"

// Declared by hand because glibc's strerror_r returns a char* under _GNU_SOURCE, while the bundle
// expects the POSIX form that returns an int and always writes into the caller's buffer.
extern "C" int __xpg_strerror_r(int, char*, std::size_t);

namespace machohost {

namespace {

// Darwin's _RuneLocale: magic, encoding, two function pointers and the invalid rune, then the
// type bits, lower and upper maps of the first 256 characters (the rest is never read here).
struct DarwinRuneLocale {
    // Field order and sizes are a binary contract: compiled ctype macros index straight into this
    // record. Magic 8, encoding 32, two pointers 16 and the invalid rune 4 put runetype at byte
    // 60, so nothing may be inserted or widened before the maps.
    char magic[8];
    char encoding[32];
    void* getrune;
    void* putrune;
    std::int32_t invalid;
    std::uint32_t runetype[256];
    std::int32_t maplower[256], mapupper[256];
    char rest[256];
};

// Everything the shims keep between calls. The shims are plain functions bound into the bundle,
// with no context of their own, so the process has exactly one of these.
struct ShimState {
    // Borrowed from setShimImage and not owned; both stay null until it is called, and the shims
    // that use them check for null first.
    const MachOImage* image = nullptr;
    const CompactUnwind* unwind = nullptr;
    const char* glLibrary = "libOpenGL.so.0";
    // One allocation failure on request, on the thread that asked for it.
    std::atomic<long> allocSkip{-1};
    // Only compared while allocSkip is zero or more, so its initial value has no meaning.
    std::atomic<pthread_t> allocThread{};
    // What the host reports afterwards.
    std::atomic<int> refused{0};
    std::atomic<int> raised{0};
    std::atomic<bool> pinned{false}, openedGL{false};
    std::mutex reportLock;
    // A std::string cannot be read while another thread assigns it, hence the lock here where the
    // counters above make do with atomics.
    std::string unwindFailure;  // under reportLock
    // Turns a Darwin static initialiser into glibc's record once, whichever thread comes first.
    std::mutex staticInitLock;
    // Message for the next shimDlerror call, or null when glibc's own dlerror should answer. It
    // points at a string literal, so nobody frees it.
    const char* dlError = nullptr;
    // Data the bundle's imports bind to: their addresses are what the bundle reads.
    FILE* stdinp = nullptr;
    FILE* stdoutp = nullptr;
    FILE* stderrp = nullptr;
    DarwinRuneLocale runeLocale{};
    // Functions built with a stack protector copy this word on entry and compare it on return, so
    // it must not change while any frame of the bundle is live.
    std::uintptr_t stackGuard = 0x5F3759DF2C1B3C6Dull;
    // Only the address matters, as a handle that no real dlopen result can equal.
    char bundleHandle = 0;  // what dlopen of the bundle's own path answers
};
ShimState state;

// ---- errno and return codes: the numbers that differ between Linux and Darwin.
int darwinErrno(int e) {
    switch (e) {
    case EAGAIN: return 35;
    case EDEADLK: return 11;
    case ETIMEDOUT: return 60;
    case ENOTSUP: return 45;
    case ENAMETOOLONG: return 63;
    case ENOTEMPTY: return 66;
    case ELOOP: return 62;
    case ENOSYS: return 78;
    default: return e;  // 1..34 are the same on both
    }
}
// The reverse direction, for error numbers the bundle hands in. Numbers not listed pass through
// unchanged.
int linuxErrno(int e) {
    switch (e) {
    case 35: return EAGAIN;
    case 11: return EDEADLK;
    case 60: return ETIMEDOUT;
    default: return e;
    }
}

// ---- static initialisers. A Darwin lock or once record starts with a signature word that a
// static initialiser sets and whose remaining bytes are zero; glibc's zero record is its own
// static initialiser. The first use swaps the signature for glibc's record, under one lock so that
// two threads never both do it.
constexpr std::uint64_t kMutexSig = 0x32AAABA7, kRecursiveMutexSig = 0x32AAABA2,
                        kErrorCheckMutexSig = 0x32AAABA1;
constexpr std::uint64_t kCondSig = 0x3CB0B1BB, kOnceSig = 0x30B1BCBA;

// Swaps a Darwin static signature for a usable glibc record, in place. A record that does not
// start with `signature` is left alone, so calling this before every use is cheap and harmless
// after the first time. With mutexType at -1 a zero word is enough, because the bytes after the
// signature are zero already; otherwise a mutex of that type is built and copied in.
void settle(void* record, std::uint64_t signature, int mutexType = -1) {
    auto* word = reinterpret_cast<std::atomic<std::uint64_t>*>(record);
    if (word->load(std::memory_order_acquire) != signature) return;
    std::lock_guard<std::mutex> hold(state.staticInitLock);
    // Another thread may have settled the record while this one waited for the lock. Without the
    // second look a mutex that is already held would be overwritten with a fresh one.
    if (word->load(std::memory_order_acquire) != signature) return;
    if (mutexType >= 0) {
        pthread_mutex_t fresh;
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, mutexType);
        pthread_mutex_init(&fresh, &attr);
        pthread_mutexattr_destroy(&attr);
        // The tail goes in first and the first word last: the signature has to stay until the rest
        // is complete. The release store pairs with the acquire load above, so a thread that finds
        // the signature gone there also sees the finished tail, including the mutex type.
        std::memcpy(static_cast<char*>(record) + 8, reinterpret_cast<char*>(&fresh) + 8, sizeof fresh - 8);
        std::uint64_t head;
        std::memcpy(&head, &fresh, 8);
        word->store(head, std::memory_order_release);
    } else {
        word->store(0, std::memory_order_release);
    }
}
// Picks the glibc type that matches the signature. A plain mutex needs none, since glibc's zero
// record is a normal mutex. Any other first word is taken to be a glibc record already, from
// shimMutexInit or an earlier settle.
pthread_mutex_t* mutexOf(void* m) {
    const std::uint64_t sig = *static_cast<volatile std::uint64_t*>(m);
    if (sig == kMutexSig)
        settle(m, kMutexSig);
    else if (sig == kRecursiveMutexSig)
        settle(m, kRecursiveMutexSig, PTHREAD_MUTEX_RECURSIVE);
    else if (sig == kErrorCheckMutexSig)
        settle(m, kErrorCheckMutexSig, PTHREAD_MUTEX_ERRORCHECK);
    return static_cast<pthread_mutex_t*>(m);
}
// Used by each condition call except init, so a statically initialised condition is converted
// whichever operation touches it first.
pthread_cond_t* condOf(void* c) {
    settle(c, kCondSig);
    return static_cast<pthread_cond_t*>(c);
}

// pthread calls return their error instead of setting errno, so the result itself is translated.
// Relocking an error-checking mutex gives Linux EDEADLK 35, which the bundle receives as 11.
int shimMutexLock(void* m) { return darwinErrno(pthread_mutex_lock(mutexOf(m))); }
int shimMutexTrylock(void* m) { return darwinErrno(pthread_mutex_trylock(mutexOf(m))); }
int shimMutexUnlock(void* m) { return darwinErrno(pthread_mutex_unlock(mutexOf(m))); }
int shimMutexDestroy(void* m) { return darwinErrno(pthread_mutex_destroy(mutexOf(m))); }
// Bypasses mutexOf on purpose: the memory may hold anything before init, and glibc overwrites it.
// The attribute needs no conversion, because the bundle's pthread_mutexattr_init is bound to
// glibc's.
int shimMutexInit(void* m, const pthread_mutexattr_t* a) {
    return darwinErrno(pthread_mutex_init(static_cast<pthread_mutex_t*>(m), a));
}
// Darwin numbers the mutex types NORMAL 0, ERRORCHECK 1, RECURSIVE 2.
int shimMutexattrSettype(pthread_mutexattr_t* a, int type) {
    // The numbers cannot be passed through, since glibc has RECURSIVE as 1 and ERRORCHECK as 2,
    // the opposite of Darwin. Any value other than 1 or 2 becomes a normal mutex.
    const int linux = type == 2   ? PTHREAD_MUTEX_RECURSIVE
                      : type == 1 ? PTHREAD_MUTEX_ERRORCHECK
                                  : PTHREAD_MUTEX_NORMAL;
    return darwinErrno(pthread_mutexattr_settype(a, linux));
}
// Both records are settled before glibc sees either, as the wait unlocks and relocks the mutex
// itself.
int shimCondWait(void* c, void* m) { return darwinErrno(pthread_cond_wait(condOf(c), mutexOf(m))); }
// The deadline is an absolute time and passes through as it is. When it expires, Linux ETIMEDOUT
// 110 reaches the bundle as 60, the number its code compares with.
int shimCondTimedwait(void* c, void* m, const timespec* t) {
    return darwinErrno(pthread_cond_timedwait(condOf(c), mutexOf(m), t));
}
int shimCondSignal(void* c) { return darwinErrno(pthread_cond_signal(condOf(c))); }
int shimCondBroadcast(void* c) { return darwinErrno(pthread_cond_broadcast(condOf(c))); }
int shimCondDestroy(void* c) { return darwinErrno(pthread_cond_destroy(condOf(c))); }
int shimCondInit(void* c, const pthread_condattr_t* a) {
    return darwinErrno(pthread_cond_init(static_cast<pthread_cond_t*>(c), a));
}
// glibc's once control is an int that starts at zero. Settling clears the whole 8-byte signature
// word over it, after which pthread_once provides the run-once guarantee itself.
int shimOnce(void* once, void (*routine)()) {
    settle(once, kOnceSig);
    return darwinErrno(pthread_once(static_cast<pthread_once_t*>(once), routine));
}
// Darwin names only the calling thread; Linux allows 15 bytes.
int shimSetname(const char* name) {
    // 15 characters and the terminator. A longer name would make pthread_setname_np fail with
    // ERANGE, so snprintf cuts it: "AudioRenderThread" becomes "AudioRenderThre".
    char shortName[16];
    std::snprintf(shortName, sizeof shortName, "%s", name);
    return darwinErrno(pthread_setname_np(pthread_self(), shortName));
}
int shimPthreadCreate(pthread_t* t, const pthread_attr_t* a, void* (*start)(void*), void* arg) {
    return darwinErrno(pthread_create(t, a, start, arg));
}
int shimPthreadJoin(pthread_t t, void** r) { return darwinErrno(pthread_join(t, r)); }
int shimPthreadDetach(pthread_t t) { return darwinErrno(pthread_detach(t)); }
// A Mach thread port names a thread; the kernel's thread id does here.
unsigned shimMachThread(pthread_t t) {
    return t == pthread_self() ? unsigned(gettid()) : unsigned(t & 0xFFFFFFFFu);
}

// ---- clocks. Darwin's ids: REALTIME 0, MONOTONIC_RAW 4, MONOTONIC 6, UPTIME_RAW 8, PROCESS 12, THREAD 16.
clockid_t linuxClock(int id) {
    switch (id) {
    case 0: return CLOCK_REALTIME;
    case 4:
    case 5: return CLOCK_MONOTONIC_RAW;
    case 6:
    case 7:
    case 8:
    case 9: return CLOCK_MONOTONIC;
    case 12: return CLOCK_PROCESS_CPUTIME_ID;
    case 16: return CLOCK_THREAD_CPUTIME_ID;
    default: return clockid_t(-1);
    }
}
int shimClockGettime(int id, timespec* ts) {
    const clockid_t c = linuxClock(id);
    if (c == clockid_t(-1)) return errno = EINVAL, -1;
    return clock_gettime(c, ts);
}
// Returns 0 when the clock is unknown or cannot be read. The seconds are widened to 64 bits before
// the multiplication: 2 s and 5 ns give 2000000005.
std::uint64_t shimClockGettimeNsec(int id) {
    timespec ts{};
    if (shimClockGettime(id, &ts) != 0) return 0;
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
}
// Clock 8 maps to CLOCK_MONOTONIC, so the ticks are already nanoseconds. shimMachTimebaseInfo must
// keep reporting a ratio of 1/1 for as long as this holds.
std::uint64_t shimMachAbsoluteTime() { return shimClockGettimeNsec(8); }
int shimMachTimebaseInfo(std::uint32_t* info) {
    info[0] = info[1] = 1;  // ticks are nanoseconds
    return 0;
}

// ---- sysconf: the few names Darwin numbers differently.
long shimSysconf(int name) {
    // Darwin's numbers mean other things to glibc, so an unknown one is reported and answered with
    // -1 rather than passed on, where it would return an unrelated value.
    switch (name) {
    case 29: return sysconf(_SC_PAGESIZE);
    case 57: return sysconf(_SC_NPROCESSORS_CONF);
    case 58: return sysconf(_SC_NPROCESSORS_ONLN);
    default: std::fprintf(stderr, "machohost: sysconf(%d) has no Linux counterpart here\n", name); return -1;
    }
}
int shimSysctlbyname(const char* name, void* out, std::size_t* outLen, const void*, std::size_t) {
    // Three CPU-count names share one answer, the number of processors online. It is written only
    // when the caller's buffer holds at least an int; everything else ends in ENOENT.
    if ((!std::strcmp(name, "hw.ncpu") || !std::strcmp(name, "hw.logicalcpu") ||
         !std::strcmp(name, "hw.activecpu")) &&
        out && outLen && *outLen >= sizeof(int)) {
        const int n = int(sysconf(_SC_NPROCESSORS_ONLN));
        std::memcpy(out, &n, sizeof n);
        *outLen = sizeof n;
        return 0;
    }
    errno = ENOENT;
    return -1;
}

// ---- errors
int* shimError() { return &errno; }
int shimStrerrorR(int e, char* buf, std::size_t n) { return __xpg_strerror_r(linuxErrno(e), buf, n); }
char* shimStrerror(int e) { return std::strerror(linuxErrno(e)); }

// ---- file records in Darwin's 64-bit-inode layouts.
struct DarwinStat {
    std::int32_t dev;
    std::uint16_t mode, nlink;
    std::uint64_t ino;
    std::uint32_t uid, gid;
    std::int32_t rdev, pad;
    timespec atime, mtime, ctime, birthtime;
    std::int64_t size, blocks;
    std::int32_t blksize;
    std::uint32_t flags, gen;
    std::int32_t lspare;
    std::int64_t qspare[2];
};
static_assert(sizeof(DarwinStat) == 144, "Darwin's struct stat is 144 bytes");
// Builds the whole record locally and copies it out, so fields with no Linux source (flags, gen,
// the spares) arrive as zero and `out` needs no particular alignment. It writes 144 bytes whatever
// the size of Linux's own struct stat.
void toDarwin(const struct stat& s, void* out) {
    DarwinStat d{};
    d.dev = std::int32_t(s.st_dev);
    d.mode = std::uint16_t(s.st_mode);
    d.nlink = std::uint16_t(s.st_nlink);
    d.ino = s.st_ino;
    d.uid = s.st_uid;
    d.gid = s.st_gid;
    d.rdev = std::int32_t(s.st_rdev);
    d.atime = s.st_atim;
    d.mtime = s.st_mtim;
    d.ctime = s.st_ctim;
    // struct stat on Linux carries no creation time, so the status-change time stands in.
    d.birthtime = s.st_ctim;
    d.size = s.st_size;
    d.blocks = s.st_blocks;
    d.blksize = std::int32_t(s.st_blksize);
    std::memcpy(out, &d, sizeof d);
}
// On failure errno is as stat left it and `out` is untouched; shimLstat and shimFstat behave the
// same way.
int shimStat(const char* path, void* out) {
    struct stat s;
    if (stat(path, &s) != 0) return -1;
    toDarwin(s, out);
    return 0;
}
int shimLstat(const char* path, void* out) {
    struct stat s;
    if (lstat(path, &s) != 0) return -1;
    toDarwin(s, out);
    return 0;
}
int shimFstat(int fd, void* out) {
    struct stat s;
    if (fstat(fd, &s) != 0) return -1;
    toDarwin(s, out);
    return 0;
}
// The name begins at byte 21, straight after the one-byte type, and has room for 1023 bytes and a
// terminator.
struct DarwinDirent {
    std::uint64_t ino, seekoff;
    std::uint16_t reclen, namlen;
    std::uint8_t type;
    char name[1024];
};
// The record stays valid until the thread's next readdir, which is what callers may rely on.
void* shimReaddir(DIR* dir) {
    static thread_local DarwinDirent record;
    const dirent* e = readdir(dir);
    // Null means either the end of the directory or an error, told apart by errno as with readdir
    // itself.
    if (!e) return nullptr;
    record = DarwinDirent{};
    record.ino = e->d_ino;
    record.seekoff = std::uint64_t(e->d_off);
    // The length is capped so that a terminator always fits; the record was zeroed just above, so
    // memcpy need not write one. For "a.txt" namlen is 5 and reclen is 21 + 5 + 1 = 27.
    record.namlen = std::uint16_t(strnlen(e->d_name, sizeof record.name - 1));
    record.reclen = std::uint16_t(offsetof(DarwinDirent, name) + record.namlen + 1);
    record.type = e->d_type;  // DT_* values are the same
    std::memcpy(record.name, e->d_name, record.namlen);
    return &record;
}

// ---- the ctype table.
constexpr std::uint32_t kCtA = 0x100, kCtC = 0x200, kCtD = 0x400, kCtG = 0x800, kCtL = 0x1000, kCtP = 0x2000,
                        kCtS = 0x4000, kCtU = 0x8000, kCtX = 0x10000, kCtB = 0x20000, kCtR = 0x40000;
// Fills the table that ctype macros in the bundle read directly, using the host's ctype functions
// for ASCII only. Characters 128 to 255 get no type bits and map to themselves, whatever locale
// the host has set.
void fillRuneLocale() {
    std::memcpy(state.runeLocale.magic, "RuneMagA", 8);
    std::memcpy(state.runeLocale.encoding, "NONE", 5);
    state.runeLocale.invalid = 0xFFFD;
    for (int c = 0; c < 256; ++c) {
        std::uint32_t t = 0;
        if (c < 128) {
            if (isalpha(c)) t |= kCtA;
            if (iscntrl(c)) t |= kCtC;
            // The low bits of a digit's entry carry its value. '7' ends up as 0x50C07: digit
            // 0x400, graph 0x800, hex 0x10000, print 0x40000 and the value 7.
            if (isdigit(c)) t |= kCtD | std::uint32_t(c - '0');
            if (isgraph(c)) t |= kCtG;
            if (islower(c)) t |= kCtL;
            if (ispunct(c)) t |= kCtP;
            if (isspace(c)) t |= kCtS;
            if (isupper(c)) t |= kCtU;
            if (isxdigit(c)) t |= kCtX;
            if (isblank(c)) t |= kCtB;
            if (isprint(c)) t |= kCtR;
        }
        state.runeLocale.runetype[c] = t;
        state.runeLocale.maplower[c] = c < 128 ? tolower(c) : c;
        state.runeLocale.mapupper[c] = c < 128 ? toupper(c) : c;
    }
}
// Characters outside the table have no type bits here. The range check also keeps a negative rune,
// such as EOF, from indexing before the array.
std::uint32_t shimMaskrune(std::int32_t c, unsigned long mask) {
    return c >= 0 && c < 256 ? state.runeLocale.runetype[c] & std::uint32_t(mask) : 0;
}
// Agrees with the maplower table: beyond ASCII the character comes back unchanged.
std::int32_t shimTolower(std::int32_t c) { return c >= 0 && c < 128 ? tolower(c) : c; }
std::int32_t shimToupper(std::int32_t c) { return c >= 0 && c < 128 ? toupper(c) : c; }

void shimBzero(void* p, std::size_t n) { std::memset(p, 0, n); }

// ---- stack protector and assertions
[[noreturn]] void shimStackChkFail() {
    std::fprintf(stderr, "machohost: the bundle's stack protector fired\n");
    std::abort();
}
[[noreturn]] void shimAssertRtn(const char* func, const char* file, int line, const char* expr) {
    std::fprintf(stderr, "machohost: assertion failed in the bundle: %s (%s, %s:%d)\n", expr ? expr : "?",
                 func ? func : "?", file ? file : "?", line);
    std::abort();
}

// Every lazy pointer is bound at load time, so the stubs never reach the lazy binder.
[[noreturn]] void shimStubBinder() {
    std::fprintf(stderr,
                 "machohost: a lazy stub reached dyld_stub_binder, though every lazy pointer was bound\n");
    std::abort();
}

// ---- allocation, with one failure on request.
bool refuseThisOne() {
    long skip = state.allocSkip.load();
    // Other threads must not use up the count, or the failure would land on an unpredictable call.
    if (skip < 0 || !pthread_equal(state.allocThread.load(), pthread_self())) return false;
    while (skip >= 0) {
        // A failed exchange, which the weak form may also report without cause, reloads `skip`, so
        // the loop tests the current value again and stops if the request has been spent.
        if (state.allocSkip.compare_exchange_weak(skip, skip - 1)) {
            if (skip == 0) {
                ++state.refused;
                return true;
            }
            return false;
        }
    }
    return false;
}
void* shimMalloc(std::size_t n) {
    if (refuseThisOne()) return errno = ENOMEM, nullptr;
    return std::malloc(n);
}
void* shimCalloc(std::size_t n, std::size_t size) {
    if (refuseThisOne()) return errno = ENOMEM, nullptr;
    return std::calloc(n, size);
}
// A refusal leaves the old block allocated and unchanged, as realloc promises when it fails; the
// caller still owns `p`.
void* shimRealloc(void* p, std::size_t n) {
    if (refuseThisOne()) return errno = ENOMEM, nullptr;
    return std::realloc(p, n);
}
// posix_memalign returns its error and leaves errno out of it, so the refusal does the same and
// does not write `out`.
int shimPosixMemalign(void** out, std::size_t align, std::size_t n) {
    if (refuseThisOne()) return darwinErrno(ENOMEM);
    return posix_memalign(out, align, n);
}
void* shimAlignedAlloc(std::size_t align, std::size_t n) {
    if (refuseThisOne()) return errno = ENOMEM, nullptr;
    return aligned_alloc(align, n);
}

// ---- the dynamic loader
// Darwin's flags: LAZY 1, NOW 2, LOCAL 4, GLOBAL 8, NOLOAD 0x10, NODELETE 0x80.
int linuxDlFlags(int flags) {
    // Without LAZY the result is RTLD_NOW, so glibc always gets one of the two it demands. LOCAL
    // needs no line, being glibc's default. Darwin 0x82, NOW with NODELETE, becomes RTLD_NOW |
    // RTLD_NODELETE.
    int f = (flags & 1) ? RTLD_LAZY : RTLD_NOW;
    if (flags & 8) f |= RTLD_GLOBAL;
    if (flags & 0x10) f |= RTLD_NOLOAD;
    if (flags & 0x80) f |= RTLD_NODELETE;
    return f;
}
// Handles four cases in order: a null path for the process itself, the OpenGL framework, the
// bundle's own path, and everything else, which is refused. The pending message is cleared first
// so an old failure is not reported for this call.
void* shimDlopen(const char* path, int flags) {
    state.dlError = nullptr;
    if (!path) return dlopen(nullptr, linuxDlFlags(flags));
    if (std::strstr(path, "/OpenGL.framework/")) {
        // Any path inside the framework leads to the configured library, then to libGL.so.1. If
        // both fail, state.dlError is still null, so shimDlerror passes on glibc's message for the
        // last attempt.
        void* gl = dlopen(state.glLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!gl) gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
        if (gl) state.openedGL = true;
        return gl;
    }
    // The path must match exactly. Nothing is loaded, since the image is already mapped; NODELETE
    // is only recorded for bundlePinnedItself.
    if (state.image && state.image->path() == path) {
        if (flags & 0x80) state.pinned = true;
        return &state.bundleHandle;
    }
    std::fprintf(stderr, "machohost: the bundle opened %s, which this host does not provide\n", path);
    state.dlError = "machohost: no such library here";
    return nullptr;
}
void* shimDlsym(void* handle, const char* name) {
    if (handle == &state.bundleHandle && state.image) {
        // Mach-O symbol names carry a leading underscore that dlsym callers leave out, so asking
        // for "create" searches the exports for "_create".
        const std::uint64_t a = state.image->findExport(std::string("_") + name);
        return reinterpret_cast<void*>(a);
    }
    const auto h = reinterpret_cast<std::intptr_t>(handle);
    // Darwin's special handles are small negative numbers: -2 for the default search and -1 for
    // the next one. glibc spells the default search as null, so -2 would otherwise be taken for a
    // real handle.
    if (h == -2) handle = RTLD_DEFAULT;
    if (h == -1) handle = RTLD_NEXT;
    return dlsym(handle, name);
}
// The bundle's handle points into `state` and means nothing to glibc, so closing it succeeds
// without doing anything.
int shimDlclose(void* handle) { return handle == &state.bundleHandle ? 0 : dlclose(handle); }
char* shimDlerror() {
    if (state.dlError) {
        // Reading the message clears it, as dlerror does, so a second call falls through to glibc.
        // The cast only satisfies the signature; the text is a literal and must not be written to.
        const char* e = state.dlError;
        state.dlError = nullptr;
        return const_cast<char*>(e);
    }
    return dlerror();
}
// glibc's dladdr knows nothing of an image it did not map.
int shimDladdr(const void* address, Dl_info* info) {
    const auto a = reinterpret_cast<std::uint64_t>(address);
    if (state.image && state.image->contains(a)) {
        // Null symbol fields are how dladdr says that it found the image but no matching symbol.
        info->dli_fname = state.image->path().c_str();
        info->dli_fbase = reinterpret_cast<void*>(state.image->base());
        info->dli_sname = nullptr;
        info->dli_saddr = nullptr;
        return 1;
    }
    return dladdr(address, info);
}

// ---- unwinding: the system unwinder, with a report when an exception cannot be carried.
struct Trace {
    std::uintptr_t last = 0;
    int frames = 0;
};
// Called by _Unwind_Backtrace for each frame going outwards. Returning _URC_NO_REASON keeps the
// walk going, so `last` ends up as the address in the outermost frame that could be reached.
_Unwind_Reason_Code traceFrame(_Unwind_Context* context, void* arg) {
    auto* t = static_cast<Trace*>(arg);
    t->last = _Unwind_GetIP(context);
    ++t->frames;
    return _URC_NO_REASON;
}
// Passes the throw to the system unwinder. If a handler exists, control moves there and the code
// after the call does not run. A failed search leaves the stack as it was, so a backtrace from
// here can still show where unwinding stops, and the failure code goes back to the caller.
_Unwind_Reason_Code shimRaiseException(_Unwind_Exception* e) {
    ++state.raised;
    const _Unwind_Reason_Code code = _Unwind_RaiseException(e);
    // Only a failed search returns here; the caller then ends the process.
    Trace t;
    _Unwind_Backtrace(&traceFrame, &t);
    std::string report = "an exception could not be unwound";
    // The location is added only when the walk stopped inside the bundle; otherwise the report
    // stays general.
    if (state.image && state.image->contains(t.last)) {
        char where[160];
        FunctionRange r;
        // The address is a return address, which may lie just past the function when the call was
        // its last instruction. For a function ending at 0x140 it could be 0x140, already the next
        // function, while 0x13F still finds the right one.
        if (state.unwind && state.unwind->lookup(t.last - 1, r))
            std::snprintf(where, sizeof where,
                          ": it crosses the function at bundle+0x%llx (compact encoding 0x%x), %s",
                          static_cast<unsigned long long>(r.start - state.image->base()), r.encoding,
                          (r.encoding & 0x0F000000) ? "whose unwind entry could not be translated"
                                                    : "which has no unwind entry");
        else
            std::snprintf(where, sizeof where, ": it crosses bundle+0x%llx, which no unwind entry covers",
                          static_cast<unsigned long long>(t.last - state.image->base()));
        report += where;
    }
    std::fprintf(stderr, "machohost: %s\n", report.c_str());
    std::lock_guard<std::mutex> hold(state.reportLock);
    // A later failure replaces an earlier one, so the host reads the most recent report.
    state.unwindFailure = report;
    return code;
}

// Gives functions and data objects alike the integer form the binding table stores.
template <typename T>
std::uint64_t addr(T* f) {
    return reinterpret_cast<std::uint64_t>(f);
}

// Imports with the same meaning and record layouts on both systems, bound to glibc by name.
const char* const kSameOnBoth[] = {
    "free",
    "malloc_usable_size",
    "bzero",
    "memcpy",
    "memmove",
    "memset",
    "memcmp",
    "memchr",
    "strlen",
    "strnlen",
    "strcmp",
    "strncmp",
    "strchr",
    "strrchr",
    "strstr",
    "strcpy",
    "strncpy",
    "strdup",
    "strtol",
    "strtoul",
    "strtoll",
    "strtoull",
    "strtod",
    "strtof",
    "abort",
    "exit",
    "getenv",
    "fopen",
    "fclose",
    "fread",
    "fwrite",
    "fflush",
    "fputs",
    "fputc",
    "fileno",
    "ferror",
    "feof",
    "fseek",
    "ftell",
    "fseeko",
    "ftello",
    "close",
    "read",
    "write",
    "lseek",
    "opendir",
    "closedir",
    "realpath",
    "getcwd",
    "access",
    "unlink",
    "rename",
    "mkdir",
    "rmdir",
    "isatty",
    "pthread_self",
    "pthread_equal",
    "pthread_key_create",
    "pthread_key_delete",
    "pthread_getspecific",
    "pthread_setspecific",
    "pthread_mutexattr_init",
    "pthread_mutexattr_destroy",
    "pthread_condattr_init",
    "pthread_condattr_destroy",
    "pthread_attr_init",
    "pthread_attr_destroy",
    "pthread_attr_setstacksize",
    "sched_yield",
    "nanosleep",
    "usleep",
    "sleep",
    "time",
    "gettimeofday",
    "getpid",
    "sin",
    "cos",
    "tan",
    "asin",
    "acos",
    "atan",
    "atan2",
    "sinf",
    "cosf",
    "tanf",
    "atan2f",
    "sqrt",
    "sqrtf",
    "pow",
    "powf",
    "exp",
    "expf",
    "exp2",
    "exp2f",
    "log",
    "logf",
    "log2",
    "log2f",
    "log10",
    "log10f",
    "floor",
    "floorf",
    "ceil",
    "ceilf",
    "round",
    "roundf",
    "fmod",
    "fmodf",
    "fabs",
    "fabsf",
    "hypot",
    "hypotf",
    "lround",
    "lroundf",
    "llround",
    "llroundf",
    "trunc",
    "truncf",
    "modf",
    "modff",
    "ldexp",
    "ldexpf",
    "frexp",
    "frexpf",
    "nearbyint",
    "nearbyintf",
    "rint",
    "rintf",
    "lrint",
    "lrintf",
    "fmin",
    "fminf",
    "fmax",
    "fmaxf",
    "cbrt",
    "cbrtf",
    "expm1",
    "expm1f",
    "log1p",
    "log1pf",
    "sinh",
    "cosh",
    "tanh",
    "sinhf",
    "coshf",
    "tanhf",
    "qsort",
    "bsearch",
    "abs",
    "labs",
    "llabs",
    "atoi",
    "atol",
    "rand",
    "srand",
    "arc4random",
    "_Unwind_Resume",
    "_Unwind_DeleteException",
    "_Unwind_GetIP",
    "_Unwind_GetIPInfo",
    "_Unwind_GetCFA",
    "_Unwind_GetGR",
    "_Unwind_SetGR",
    "_Unwind_SetIP",
    "_Unwind_GetLanguageSpecificData",
    "_Unwind_GetRegionStart",
    "_Unwind_GetDataRelBase",
    "_Unwind_GetTextRelBase",
    "_Unwind_Backtrace",
    "_Unwind_Resume_or_Rethrow",
    "_Unwind_ForcedUnwind",
    "_Unwind_FindEnclosingFunction",
    "__cxa_atexit",
    "__cxa_finalize",
    "__cxa_thread_atexit_impl",
#if defined(__x86_64__)
    // Variadic and va_list calls: the same convention as Linux on x86_64 only.
    "snprintf",
    "vsnprintf",
    "fprintf",
    "vfprintf",
    "printf",
    "sprintf",
    "vsprintf",
    "sscanf",
    "vsscanf",
    "__snprintf_chk",
    "__vsnprintf_chk",
    "__sprintf_chk",
    "__memcpy_chk",
    "__memmove_chk",
    "__memset_chk",
    "__strcpy_chk",
    "__strncpy_chk",
    "__strcat_chk",
    "syslog",
#endif
};

// Builds the map from Mach-O names to addresses in three passes, where a later pass replaces an
// earlier entry of the same name.
std::unordered_map<std::string, std::uint64_t> buildTable() {
    std::unordered_map<std::string, std::uint64_t> t;
    // Zero marks a name that resolveImport is to look up in glibc on demand. The added underscore
    // is the one Mach-O puts before C names, so "__cxa_atexit" is stored as "___cxa_atexit".
    for (const char* n : kSameOnBoth) t[std::string("_") + n] = 0;
    const Binding shims[] = {
        {"___error", addr(&shimError)},
        {"_strerror_r", addr(&shimStrerrorR)},
        {"_strerror", addr(&shimStrerror)},
        {"___stack_chk_guard", addr(&state.stackGuard)},
        {"___stack_chk_fail", addr(&shimStackChkFail)},
        {"___assert_rtn", addr(&shimAssertRtn)},
        {"dyld_stub_binder", addr(&shimStubBinder)},
        {"___bzero", addr(&shimBzero)},
        {"___stdinp", addr(&state.stdinp)},
        {"___stdoutp", addr(&state.stdoutp)},
        {"___stderrp", addr(&state.stderrp)},
        {"__DefaultRuneLocale", addr(&state.runeLocale)},
        {"___maskrune", addr(&shimMaskrune)},
        {"___tolower", addr(&shimTolower)},
        {"___toupper", addr(&shimToupper)},
        {"_malloc", addr(&shimMalloc)},
        {"_calloc", addr(&shimCalloc)},
        {"_realloc", addr(&shimRealloc)},
        {"_posix_memalign", addr(&shimPosixMemalign)},
        {"_aligned_alloc", addr(&shimAlignedAlloc)},
        {"_pthread_mutex_init", addr(&shimMutexInit)},
        {"_pthread_mutex_lock", addr(&shimMutexLock)},
        {"_pthread_mutex_trylock", addr(&shimMutexTrylock)},
        {"_pthread_mutex_unlock", addr(&shimMutexUnlock)},
        {"_pthread_mutex_destroy", addr(&shimMutexDestroy)},
        {"_pthread_mutexattr_settype", addr(&shimMutexattrSettype)},
        {"_pthread_cond_init", addr(&shimCondInit)},
        {"_pthread_cond_wait", addr(&shimCondWait)},
        {"_pthread_cond_timedwait", addr(&shimCondTimedwait)},
        {"_pthread_cond_signal", addr(&shimCondSignal)},
        {"_pthread_cond_broadcast", addr(&shimCondBroadcast)},
        {"_pthread_cond_destroy", addr(&shimCondDestroy)},
        {"_pthread_once", addr(&shimOnce)},
        {"_pthread_setname_np", addr(&shimSetname)},
        {"_pthread_create", addr(&shimPthreadCreate)},
        {"_pthread_join", addr(&shimPthreadJoin)},
        {"_pthread_detach", addr(&shimPthreadDetach)},
        {"_pthread_mach_thread_np", addr(&shimMachThread)},
        {"_clock_gettime", addr(&shimClockGettime)},
        {"_clock_gettime_nsec_np", addr(&shimClockGettimeNsec)},
        {"_mach_absolute_time", addr(&shimMachAbsoluteTime)},
        {"_mach_timebase_info", addr(&shimMachTimebaseInfo)},
        {"_sysconf", addr(&shimSysconf)},
        {"_sysctlbyname", addr(&shimSysctlbyname)},
        {"_stat$INODE64", addr(&shimStat)},
        {"_lstat$INODE64", addr(&shimLstat)},
        {"_fstat$INODE64", addr(&shimFstat)},
        {"_stat", addr(&shimStat)},
        {"_lstat", addr(&shimLstat)},
        {"_fstat", addr(&shimFstat)},
        {"_readdir$INODE64", addr(&shimReaddir)},
        {"_readdir", addr(&shimReaddir)},
        {"_opendir$INODE64", addr(&opendir)},
        {"_realpath$DARWIN_EXTSN", addr(&realpath)},
        {"_dlopen", addr(&shimDlopen)},
        {"_dlsym", addr(&shimDlsym)},
        {"_dlclose", addr(&shimDlclose)},
        {"_dlerror", addr(&shimDlerror)},
        {"_dladdr", addr(&shimDladdr)},
        {"__Unwind_RaiseException", addr(&shimRaiseException)},
    };
    for (const Binding& b : shims) t[b.name] = b.address;
    // Last, so that a variadic shim wins over a plain glibc binding of the same name.
    for (const Binding& b : variadicShims()) t[b.name] = b.address;
    return t;
}

}  // namespace

// Both pointers are kept, so the objects must outlive every shim call. The stdio pointers are
// copied here because the bundle reads them through the addresses of these fields.
void setShimImage(const MachOImage* image, const CompactUnwind* unwind) {
    state.image = image;
    state.unwind = unwind;
    state.stdinp = stdin;
    state.stdoutp = stdout;
    state.stderrp = stderr;
    fillRuneLocale();
}

// Keeps the pointer and not a copy: the string has to stay valid for as long as the bundle may
// open OpenGL. Call it before the bundle does so.
void setGLLibrary(const char* soname) { state.glLibrary = soname; }

std::uint64_t resolveImport(const std::string& name, bool) {
    // Built on the first call; the language makes that initialisation happen once even with
    // several threads.
    static const std::unordered_map<std::string, std::uint64_t> table = buildTable();
    auto it = table.find(name);
    // Zero tells the caller that the import is unknown. A listed name that glibc does not export
    // also gives zero, through the null that dlsym returns.
    if (it == table.end()) return 0;
    if (it->second) return it->second;
    // Same meaning on both: glibc's own, found by its C name.
    return reinterpret_cast<std::uint64_t>(dlsym(RTLD_DEFAULT, name.c_str() + 1));
}

void failAllocationAfter(long skip) {
    // The thread is stored before the count, because a count of zero or more is what arms the
    // request; the other way round, an allocation could be checked against the previous thread. A
    // skip of 0 refuses this thread's next allocation through the shims, and a negative one
    // disarms.
    state.allocThread = pthread_self();
    state.allocSkip = skip;
}
int refusedAllocations() { return state.refused; }
int exceptionsRaised() { return state.raised; }
bool bundlePinnedItself() { return state.pinned; }
bool openGLFrameworkOpened() { return state.openedGL; }
// Returns a copy made under the lock, empty if no exception has failed to unwind.
std::string unwindFailure() {
    std::lock_guard<std::mutex> hold(state.reportLock);
    return state.unwindFailure;
}

}  // namespace machohost
