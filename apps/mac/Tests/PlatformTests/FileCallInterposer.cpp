/*
 * Replaces the C library's rename, renameat2, link, stat, lstat and fstat with wrappers that find
 * the real function through dlsym(RTLD_NEXT) and call it, after consulting one heap-allocated
 * state that the class's constructor creates and its destructor frees. While that state exists, a
 * naming call can be refused with a chosen errno, preceded by a before-hook and, on success,
 * followed by an after-hook. Stat results can have their nanoseconds zeroed. The observing flag
 * turns refusals and hooks off during a hook's own file calls.
 */
#include "FileCallInterposer.hpp"

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace berthkeep::test {

namespace {

struct Refusal {
    int error = 0;
    // Empty refuses every path; otherwise only calls whose destination equals this string exactly.
    std::string onto;
};

struct Interposed {
    std::map<FileCallInterposer::Call, Refusal> refused;
    std::function<void()> observer;
    std::function<void()> ahead;
    bool observing = false;
    bool coarseTimes = false;
};

// Owned by the live FileCallInterposer; null while none exists, which makes every wrapper pass
// straight through.
Interposed* g_active = nullptr;

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// True, with errno set, when the call that names a file `to` is to fail.
bool refused(FileCallInterposer::Call call, const char* to) {
    // Inside a hook, refusals are off so the hook's own renames and links reach the file system.
    if (!g_active || g_active->observing) {
        return false;
    }
    const auto found = g_active->refused.find(call);
    if (found == g_active->refused.end() ||
        (!found->second.onto.empty() && found->second.onto != to)) {
        return false;
    }
    errno = found->second.error;
    return true;
}

// False: the call goes on.
bool ahead() {
    // Always returns false so it can end the wrappers' || chains without failing the call; it runs
    // only when no refusal came first.
    if (g_active && !g_active->observing && g_active->ahead) {
        g_active->observing = true;
        g_active->ahead();
        g_active->observing = false;
    }
    return false;
}

int stepped(int result) {
    if (result != 0 || !g_active || g_active->observing || !g_active->observer) {
        return result;
    }
    // Only a successful call (0) triggers the observer; errno is restored so the observer's own
    // calls leave the caller's errno as it was.
    const int saved = errno;
    g_active->observing = true;
    g_active->observer();
    g_active->observing = false;
    errno = saved;
    return result;
}

int timed(int result, struct stat* status) {
    if (result == 0 && g_active && g_active->coarseTimes) {
        // Only the fraction goes: an mtime of 12.345 s reads as 12 s, so two writes within one
        // second compare equal.
        status->st_atim.tv_nsec = 0;
        status->st_mtim.tv_nsec = 0;
        status->st_ctim.tv_nsec = 0;
    }
    return result;
}

} // namespace

FileCallInterposer::FileCallInterposer() {
    g_active = new Interposed;
}

FileCallInterposer::~FileCallInterposer() {
    delete g_active;
    g_active = nullptr;
}

void FileCallInterposer::refuse(Call call, int error, std::string onto) {
    // A second refuse of the same call replaces the first, since the map keeps one Refusal per
    // call.
    g_active->refused[call] = Refusal{error, std::move(onto)};
}

void FileCallInterposer::afterEachStep(std::function<void()> observer) {
    g_active->observer = std::move(observer);
}

void FileCallInterposer::beforeEachStep(std::function<void()> observer) {
    g_active->ahead = std::move(observer);
}

void FileCallInterposer::coarseTimes() {
    g_active->coarseTimes = true;
}

} // namespace berthkeep::test

using berthkeep::test::FileCallInterposer;

extern "C" int rename(const char* from, const char* to) noexcept {
    // Resolved once, on the first call, and kept for later ones.
    static const auto real = berthkeep::test::next<int (*)(const char*, const char*)>("rename");
    if (berthkeep::test::refused(FileCallInterposer::Call::rename, to) ||
        berthkeep::test::ahead()) {
        return -1;
    }
    return berthkeep::test::stepped(real(from, to));
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) noexcept {
    static const auto real =
        berthkeep::test::next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    // Each flag picks its own refusal; a renameat2 call with neither flag can't be refused, only
    // observed.
    if (((flags & RENAME_EXCHANGE) != 0 &&
         berthkeep::test::refused(FileCallInterposer::Call::exchange, to)) ||
        ((flags & RENAME_NOREPLACE) != 0 &&
         berthkeep::test::refused(FileCallInterposer::Call::noReplace, to)) ||
        berthkeep::test::ahead()) {
        return -1;
    }
    return berthkeep::test::stepped(real(fromFolder, from, toFolder, to, flags));
}

extern "C" int link(const char* from, const char* to) noexcept {
    static const auto real = berthkeep::test::next<int (*)(const char*, const char*)>("link");
    if (berthkeep::test::refused(FileCallInterposer::Call::link, to) || berthkeep::test::ahead()) {
        return -1;
    }
    return berthkeep::test::stepped(real(from, to));
}

extern "C" int stat(const char* path, struct stat* status) noexcept {
    static const auto real = berthkeep::test::next<int (*)(const char*, struct stat*)>("stat");
    return berthkeep::test::timed(real(path, status), status);
}

extern "C" int lstat(const char* path, struct stat* status) noexcept {
    static const auto real = berthkeep::test::next<int (*)(const char*, struct stat*)>("lstat");
    return berthkeep::test::timed(real(path, status), status);
}

extern "C" int fstat(int fd, struct stat* status) noexcept {
    static const auto real = berthkeep::test::next<int (*)(int, struct stat*)>("fstat");
    return berthkeep::test::timed(real(fd, status), status);
}
