#include "machohost/darwin_variadic.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace machohost {
namespace {

// Darwin's open flags: NONBLOCK 4, APPEND 8, CREAT 0x200, TRUNC 0x400, EXCL 0x800, NOCTTY 0x20000,
// CLOEXEC 0x1000000; the access mode (the low two bits) is the same.
int linuxOpenFlags(int f) {
    int l = f & 3;
    if (f & 0x4) l |= O_NONBLOCK;
    if (f & 0x8) l |= O_APPEND;
    if (f & 0x200) l |= O_CREAT;
    if (f & 0x400) l |= O_TRUNC;
    if (f & 0x800) l |= O_EXCL;
    if (f & 0x20000) l |= O_NOCTTY;
    if (f & 0x1000000) l |= O_CLOEXEC;
    return l;
}
// Darwin's fcntl commands: GETFD 1, SETFD 2, GETFL 3, SETFL 4 match Linux's; no other is answered.
int fcntlWithDarwinFlags(int fd, int cmd, long arg) {
    if (cmd < 1 || cmd > 4) return errno = EINVAL, -1;
    return ::fcntl(fd, cmd, cmd == 4 ? linuxOpenFlags(int(arg)) : arg);
}

template <typename T>
std::uint64_t addr(T* f) {
    return reinterpret_cast<std::uint64_t>(f);
}

}  // namespace

#if defined(__aarch64__)
namespace {

// Each shim names eight register arguments, so that on Linux its variable part starts at the
// caller's stack pointer: exactly where Apple's caller put the variable arguments. The va_list
// is then told that no register arguments remain, so every va_arg reads the next stack slot.
// AAPCS64's va_list record.
struct VaRecord {
    void* stack;
    void* grTop;
    void* vrTop;
    int grOffs, vrOffs;
};
static_assert(sizeof(VaRecord) == sizeof(va_list), "va_list is AAPCS64's record");
void fromStackOnly(va_list& ap) {
    VaRecord r;
    std::memcpy(&r, &ap, sizeof r);
    r.grOffs = r.vrOffs = 0;
    std::memcpy(&ap, &r, sizeof r);
}
#define SPLX_APPLE_VA_START(ap) \
    va_start(ap, last);         \
    fromStackOnly(ap)

using R = unsigned long;

int shimSnprintf(char* buf, std::size_t n, const char* fmt, R, R, R, R, R last, ...) {
    va_list ap;
    SPLX_APPLE_VA_START(ap);
    const int r = std::vsnprintf(buf, n, fmt, ap);
    va_end(ap);
    return r;
}
int shimSprintf(char* buf, const char* fmt, R, R, R, R, R, R last, ...) {
    va_list ap;
    SPLX_APPLE_VA_START(ap);
    const int r = std::vsprintf(buf, fmt, ap);
    va_end(ap);
    return r;
}
int shimFprintf(std::FILE* f, const char* fmt, R, R, R, R, R, R last, ...) {
    va_list ap;
    SPLX_APPLE_VA_START(ap);
    const int r = std::vfprintf(f, fmt, ap);
    va_end(ap);
    return r;
}
int shimPrintf(const char* fmt, R, R, R, R, R, R, R last, ...) {
    va_list ap;
    SPLX_APPLE_VA_START(ap);
    const int r = std::vprintf(fmt, ap);
    va_end(ap);
    return r;
}
int shimSscanf(const char* s, const char* fmt, R, R, R, R, R, R last, ...) {
    va_list ap;
    SPLX_APPLE_VA_START(ap);
    const int r = std::vsscanf(s, fmt, ap);
    va_end(ap);
    return r;
}
// __snprintf_chk(buf, maxlen, flag, slen, fmt, ...)
int shimSnprintfChk(char* buf, std::size_t n, int, std::size_t, const char* fmt, R, R, R last, ...) {
    va_list ap;
    SPLX_APPLE_VA_START(ap);
    const int r = std::vsnprintf(buf, n, fmt, ap);
    va_end(ap);
    return r;
}
// Apple's arm64 va_list is a plain pointer to the 8-byte slots; Linux's is a record.
va_list linuxList(void* slots) {
    VaRecord r{slots, nullptr, nullptr, 0, 0};
    va_list ap;
    std::memcpy(&ap, &r, sizeof r);
    return ap;
}
int shimVfprintf(std::FILE* f, const char* fmt, void* slots) {
    return std::vfprintf(f, fmt, linuxList(slots));
}
int shimVsnprintf(char* buf, std::size_t n, const char* fmt, void* slots) {
    return std::vsnprintf(buf, n, fmt, linuxList(slots));
}

int shimOpen(const char* path, int flags, R, R, R, R, R, R last, ...) {
    va_list ap;
    SPLX_APPLE_VA_START(ap);
    const int mode = (flags & 0x200) ? va_arg(ap, int) : 0;
    va_end(ap);
    return ::open(path, linuxOpenFlags(flags), mode);
}
int shimFcntl(int fd, int cmd, R, R, R, R, R, R last, ...) {
    va_list ap;
    SPLX_APPLE_VA_START(ap);
    const long arg = va_arg(ap, long);
    va_end(ap);
    return fcntlWithDarwinFlags(fd, cmd, arg);
}

}  // namespace

std::vector<Binding> variadicShims() {
    return {
        {"_snprintf", addr(&shimSnprintf)}, {"_sprintf", addr(&shimSprintf)},
        {"_fprintf", addr(&shimFprintf)},   {"_printf", addr(&shimPrintf)},
        {"_sscanf", addr(&shimSscanf)},     {"___snprintf_chk", addr(&shimSnprintfChk)},
        {"_open", addr(&shimOpen)},         {"_fcntl", addr(&shimFcntl)},
        {"_vfprintf", addr(&shimVfprintf)}, {"_vsnprintf", addr(&shimVsnprintf)},
    };
}
#else
namespace {

// x86_64 passes variable arguments as Linux does; only the flags need translating.
int shimOpen(const char* path, int flags, ...) {
    int mode = 0;
    if (flags & 0x200) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, int);
        va_end(ap);
    }
    return ::open(path, linuxOpenFlags(flags), mode);
}
int shimFcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    const long arg = va_arg(ap, long);
    va_end(ap);
    return fcntlWithDarwinFlags(fd, cmd, arg);
}

}  // namespace

std::vector<Binding> variadicShims() { return {{"_open", addr(&shimOpen)}, {"_fcntl", addr(&shimFcntl)}}; }
#endif

}  // namespace machohost
