/* The watch of velmora-rtcheck when no RealtimeSanitizer is linked: the executable defines the
 * C library's allocation, lock, file, sleep and system-call functions itself, so every call the
 * process makes to them (the dlopen'ed plug-in's included) comes here first. Outside a
 * real-time scope each one only forwards; inside, it also records the call and its stack.
 *
 * Written in C on purpose: the C++ headers declare these functions with exception
 * specifications and inline wrappers that a second definition would clash with.
 *
 * What is recorded fits in fixed tables: recording itself must not allocate, lock or call the
 * functions it watches (a thread-local flag keeps backtrace()'s own calls out). */
#define _GNU_SOURCE
#include "hook.h"

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

/* glibc's own allocator, under the names it exports for exactly this use. */
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);

#define HOOK __attribute__((visibility("default")))

/* The executable's own thread-locals live in the static TLS block: reading them on a new
 * thread allocates nothing. */
static __thread int in_scope;
static __thread int recording;
static __thread const char* activity = "";
static __thread long activity_block = -1;
static __thread long activity_index = -1;

static struct rtcheck_record records[RTCHECK_MAX_RECORDS];
static int records_used;         /* written by the recording thread, read after it joined */
static unsigned long not_kept;   /* calls that found the table full */

void rtcheck_hook_enter(void) { in_scope = 1; }
void rtcheck_hook_leave(void) { in_scope = 0; }

void rtcheck_hook_activity(const char* what, long block, long index) {
    activity = what;
    activity_block = block;
    activity_index = index;
}

int rtcheck_hook_record_count(void) { return __atomic_load_n(&records_used, __ATOMIC_ACQUIRE); }
const struct rtcheck_record* rtcheck_hook_record(int i) {
    return i >= 0 && i < rtcheck_hook_record_count() ? &records[i] : NULL;
}
unsigned long rtcheck_hook_not_kept(void) { return __atomic_load_n(&not_kept, __ATOMIC_RELAXED); }

void rtcheck_hook_forget(void) {
    __atomic_store_n(&records_used, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&not_kept, 0, __ATOMIC_RELAXED);
}

static int same_record(const struct rtcheck_record* r, const char* call, void* const* frames,
                       int depth) {
    return r->call == call && r->activity == activity && r->activity_index == activity_index &&
           r->depth == depth &&
           memcmp(r->frames, frames, (size_t)depth * sizeof(void*)) == 0;
}

/* One watched call. Repeats of the same call from the same stack and activity are counted, not
 * stored again, so a fault in every block takes one entry. */
static void note(const char* call) {
    if (!in_scope || recording) return;
    recording = 1;
    void* frames[RTCHECK_MAX_FRAMES + 2];
    int depth = backtrace(frames, RTCHECK_MAX_FRAMES + 2);
    /* Frames 0 and 1 are note() and the hook; the hook is named by the call. */
    int skip = depth > 2 ? 2 : depth;
    void* const* kept = frames + skip;
    depth -= skip;
    int used = records_used;
    for (int i = 0; i < used; ++i) {
        if (same_record(&records[i], call, kept, depth)) {
            ++records[i].count;
            recording = 0;
            return;
        }
    }
    if (used < RTCHECK_MAX_RECORDS) {
        struct rtcheck_record* r = &records[used];
        r->call = call;
        r->activity = activity;
        r->activity_block = activity_block;
        r->activity_index = activity_index;
        r->count = 1;
        r->depth = depth;
        memcpy(r->frames, kept, (size_t)depth * sizeof(void*));
        __atomic_store_n(&records_used, used + 1, __ATOMIC_RELEASE);
    } else {
        __atomic_add_fetch(&not_kept, 1, __ATOMIC_RELAXED);
    }
    recording = 0;
}

void rtcheck_hook_prepare(void) {
    /* backtrace() loads the unwinder on its first call, which allocates: do that here. */
    void* frames[4];
    backtrace(frames, 4);
}

/* ---- allocation ---- */

HOOK void* malloc(size_t size) {
    note("malloc");
    return __libc_malloc(size);
}
HOOK void* calloc(size_t count, size_t size) {
    note("calloc");
    return __libc_calloc(count, size);
}
HOOK void* realloc(void* p, size_t size) {
    note("realloc");
    return __libc_realloc(p, size);
}
HOOK void free(void* p) {
    if (p) note("free");
    __libc_free(p);
}
HOOK void* memalign(size_t alignment, size_t size) {
    note("memalign");
    return __libc_memalign(alignment, size);
}
HOOK void* aligned_alloc(size_t alignment, size_t size) {
    note("aligned_alloc");
    return __libc_memalign(alignment, size);
}
HOOK int posix_memalign(void** out, size_t alignment, size_t size) {
    note("posix_memalign");
    if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
HOOK void* valloc(size_t size) {
    note("valloc");
    return __libc_valloc(size);
}
HOOK void* pvalloc(size_t size) {
    note("pvalloc");
    return __libc_pvalloc(size);
}

/* ---- everything else: found behind us in the C library ---- */

/* The next definition of a function, looked up on its first use. The lookup may allocate;
 * that is the tool's own cost, so it is kept out of the record. */
static void* next_of(const char* name) {
    int was = recording;
    recording = 1;
    void* f = dlsym(RTLD_NEXT, name);
    recording = was;
    return f;
}

/* The next definition has the type of our own. */
#define NEXT(name)                                                          \
    static __typeof__(&name) next_##name;                                   \
    if (!__atomic_load_n(&next_##name, __ATOMIC_RELAXED))                   \
        __atomic_store_n(&next_##name, (__typeof__(&name))next_of(#name), __ATOMIC_RELAXED)

#define FORWARD(ret, name, params, args)           \
    HOOK ret name params {                         \
        note(#name);                               \
        NEXT(name);                                \
        return next_##name args;                   \
    }

/* Locks and waits. A try-lock never waits, so it is not watched. */
FORWARD(int, pthread_mutex_lock, (pthread_mutex_t* m), (m))
FORWARD(int, pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t))
FORWARD(int, pthread_mutex_unlock, (pthread_mutex_t* m), (m))
FORWARD(int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l))
FORWARD(int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l))
FORWARD(int, pthread_rwlock_unlock, (pthread_rwlock_t* l), (l))
FORWARD(int, pthread_spin_lock, (pthread_spinlock_t* l), (l))
FORWARD(int, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
FORWARD(int, pthread_cond_timedwait,
        (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
FORWARD(int, pthread_cond_signal, (pthread_cond_t* c), (c))
FORWARD(int, pthread_cond_broadcast, (pthread_cond_t* c), (c))
FORWARD(int, pthread_join, (pthread_t t, void** r), (t, r))
FORWARD(int, pthread_create,
        (pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* arg), (t, a, f, arg))
FORWARD(int, sem_wait, (sem_t* s), (s))
FORWARD(int, sem_timedwait, (sem_t* s, const struct timespec* t), (s, t))

/* Sleeping and yielding. */
FORWARD(int, usleep, (useconds_t us), (us))
FORWARD(unsigned int, sleep, (unsigned int s), (s))
FORWARD(int, nanosleep, (const struct timespec* r, struct timespec* rem), (r, rem))
FORWARD(int, clock_nanosleep,
        (clockid_t c, int f, const struct timespec* r, struct timespec* rem), (c, f, r, rem))
FORWARD(int, sched_yield, (void), ())

/* Files and descriptors. */
FORWARD(ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
FORWARD(ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
FORWARD(ssize_t, pwrite, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))
FORWARD(ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
FORWARD(ssize_t, writev, (int fd, const struct iovec* v, int n), (fd, v, n))
FORWARD(int, close, (int fd), (fd))
FORWARD(int, creat, (const char* p, mode_t m), (p, m))
FORWARD(int, poll, (struct pollfd* f, nfds_t n, int t), (f, n, t))
FORWARD(int, select, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t),
        (n, r, w, e, t))

/* Memory mappings: what an allocator does when its pools run out. */
FORWARD(void*, mmap, (void* a, size_t n, int p, int f, int fd, off_t o), (a, n, p, f, fd, o))
FORWARD(int, munmap, (void* a, size_t n), (a, n))
FORWARD(int, mprotect, (void* a, size_t n, int p), (a, n, p))

/* The variadic ones take their optional argument only where the call has one. */
static int takes_mode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

HOOK int open(const char* path, int flags, ...) {
    note("open");
    mode_t mode = 0;
    if (takes_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    NEXT(open);
    return next_open(path, flags, mode);
}
HOOK int open64(const char* path, int flags, ...) {
    note("open64");
    mode_t mode = 0;
    if (takes_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    NEXT(open64);
    return next_open64(path, flags, mode);
}
HOOK int openat(int dir, const char* path, int flags, ...) {
    note("openat");
    mode_t mode = 0;
    if (takes_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = (mode_t)va_arg(ap, int);
        va_end(ap);
    }
    NEXT(openat);
    return next_openat(dir, path, flags, mode);
}
HOOK int fcntl(int fd, int cmd, ...) {
    note("fcntl");
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    NEXT(fcntl);
    return next_fcntl(fd, cmd, arg);
}
HOOK int ioctl(int fd, unsigned long request, ...) {
    note("ioctl");
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    NEXT(ioctl);
    return next_ioctl(fd, request, arg);
}
/* A raw system call (futex waits among them) takes up to six word-sized arguments. */
HOOK long syscall(long number, ...) {
    note("syscall");
    va_list ap;
    va_start(ap, number);
    long a = va_arg(ap, long), b = va_arg(ap, long), c = va_arg(ap, long);
    long d = va_arg(ap, long), e = va_arg(ap, long), f = va_arg(ap, long);
    va_end(ap);
    NEXT(syscall);
    return next_syscall(number, a, b, c, d, e, f);
}

/* Standard streams: a print on the audio thread ends in write(), but inside the C library,
 * where no hook sees it. FILE stays opaque, so <stdio.h> and its inline wrappers stay out. */
typedef struct _IO_FILE FILE;
FORWARD(FILE*, fopen, (const char* p, const char* m), (p, m))
FORWARD(FILE*, fopen64, (const char* p, const char* m), (p, m))
FORWARD(int, fclose, (FILE* f), (f))
FORWARD(int, fflush, (FILE* f), (f))
FORWARD(size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
FORWARD(size_t, fread, (void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
FORWARD(int, fputs, (const char* s, FILE* f), (s, f))
FORWARD(int, puts, (const char* s), (s))
FORWARD(int, fputc, (int c, FILE* f), (c, f))
FORWARD(int, putchar, (int c), (c))
FORWARD(int, vfprintf, (FILE* f, const char* fmt, va_list ap), (f, fmt, ap))
FORWARD(int, vprintf, (const char* fmt, va_list ap), (fmt, ap))

HOOK int printf(const char* fmt, ...) {
    note("printf");
    NEXT(vprintf);
    va_list ap;
    va_start(ap, fmt);
    int r = next_vprintf(fmt, ap);
    va_end(ap);
    return r;
}
HOOK int fprintf(FILE* f, const char* fmt, ...) {
    note("fprintf");
    NEXT(vfprintf);
    va_list ap;
    va_start(ap, fmt);
    int r = next_vfprintf(f, fmt, ap);
    va_end(ap);
    return r;
}
