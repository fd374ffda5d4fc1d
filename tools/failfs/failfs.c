// failfs: a folder served again through FUSE as a disk that can be made to fail.
//
//   failfs [--writes] BACKING MOUNTPOINT [-o allow_other]   (in the foreground; unmount with fusermount3 -u)
//   kill -USR1 <pid>   from now on every request fails with EIO, as on a disk that died (with --writes only
//                      those that would change the disk: reads still come, so a failure shows when writing)
//   kill -HUP <pid>    from now on every request hangs (returns only once another signal comes), as on a
//                      hard-mounted network folder whose server went, or a USB disk retrying a sector
//   kill -USR2 <pid>   requests work again, as on the same disk mounted again
//
// Files keep the backing folder's inode numbers, so a program that checks which file a path names sees
// the same file before and after a failure. Locks are the kernel's own (no lock handler): enough for one
// program and the tools it starts on the same machine.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include "pyro_cli.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

static volatile sig_atomic_t failing = 0;       // every request fails
static volatile sig_atomic_t failingWrites = 0;  // requests that change the disk fail (set with failing too)
static volatile sig_atomic_t hanging = 0;        // every request waits while it is set
static int writesOnly = 0;
static char backing[PATH_MAX];

static void onSignal(int sig) {
    hanging = sig == SIGHUP;
    failingWrites = sig == SIGUSR1;
    failing = sig == SIGUSR1 && !writesOnly;
}

static void waitWhileHanging(void) {
    while (hanging) usleep(10000);
}

// The backing path of a request's path, or -ENAMETOOLONG.
static int under(const char* path, char* out) {
    return snprintf(out, PATH_MAX, "%s%s", backing, path) < PATH_MAX ? 0 : -ENAMETOOLONG;
}

#define FAIL_OR_MAP(path, real)            \
    waitWhileHanging();                    \
    if (failing) return -EIO;              \
    char real[PATH_MAX];                   \
    if (under(path, real) != 0) return -ENAMETOOLONG

// For the requests that change the disk.
#define WRITE_FAIL_OR_MAP(path, real)      \
    waitWhileHanging();                    \
    if (failingWrites) return -EIO;        \
    FAIL_OR_MAP(path, real)

static int result(int rc) { return rc == -1 ? -errno : rc; }

static void* ff_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static int ff_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    if (failing) return -EIO;
    if (fi) return result(fstat((int)fi->fh, st));
    FAIL_OR_MAP(path, real);
    return result(lstat(real, st));
}

static int ff_access(const char* path, int mask) {
    FAIL_OR_MAP(path, real);
    return result(access(real, mask));
}

static int ff_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    FAIL_OR_MAP(path, real);
    DIR* dir = opendir(real);
    if (!dir) return -errno;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = entry->d_ino;
        st.st_mode = (mode_t)entry->d_type << 12;
        if (fill(buf, entry->d_name, &st, 0, 0)) break;
    }
    closedir(dir);
    return 0;
}

static int ff_mkdir(const char* path, mode_t mode) {
    WRITE_FAIL_OR_MAP(path, real);
    return result(mkdir(real, mode));
}

static int ff_unlink(const char* path) {
    WRITE_FAIL_OR_MAP(path, real);
    return result(unlink(real));
}

static int ff_rmdir(const char* path) {
    WRITE_FAIL_OR_MAP(path, real);
    return result(rmdir(real));
}

static int ff_rename(const char* from, const char* to, unsigned int flags) {
    WRITE_FAIL_OR_MAP(from, realFrom);
    char realTo[PATH_MAX];
    if (under(to, realTo) != 0) return -ENAMETOOLONG;
    return result(renameat2(AT_FDCWD, realFrom, AT_FDCWD, realTo, flags));
}

static int ff_link(const char* from, const char* to) {
    WRITE_FAIL_OR_MAP(from, realFrom);
    char realTo[PATH_MAX];
    if (under(to, realTo) != 0) return -ENAMETOOLONG;
    return result(link(realFrom, realTo));
}

static int ff_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    if (failingWrites) return -EIO;
    if (fi) return result(fchmod((int)fi->fh, mode));
    FAIL_OR_MAP(path, real);
    return result(chmod(real, mode));
}

static int ff_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    if (failingWrites) return -EIO;
    if (fi) return result(fchown((int)fi->fh, uid, gid));
    FAIL_OR_MAP(path, real);
    return result(lchown(real, uid, gid));
}

static int ff_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    if (failingWrites) return -EIO;
    if (fi) return result(ftruncate((int)fi->fh, size));
    FAIL_OR_MAP(path, real);
    return result(truncate(real, size));
}

static int ff_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
    if (failingWrites) return -EIO;
    if (fi) return result(futimens((int)fi->fh, tv));
    FAIL_OR_MAP(path, real);
    return result(utimensat(AT_FDCWD, real, tv, AT_SYMLINK_NOFOLLOW));
}

static int ff_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    WRITE_FAIL_OR_MAP(path, real);
    const int fd = open(real, fi->flags, mode);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int ff_open(const char* path, struct fuse_file_info* fi) {
    if (failingWrites && (fi->flags & O_ACCMODE) != O_RDONLY && (fi->flags & O_TRUNC)) return -EIO;
    FAIL_OR_MAP(path, real);
    const int fd = open(real, fi->flags);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int ff_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    waitWhileHanging();
    if (failing) return -EIO;
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int ff_write(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    waitWhileHanging();
    if (failingWrites) return -EIO;
    const ssize_t n = pwrite((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int ff_statfs(const char* path, struct statvfs* st) {
    FAIL_OR_MAP(path, real);
    return result(statvfs(real, st));
}

static int ff_flush(const char* path, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    waitWhileHanging();
    return failing ? -EIO : 0;
}

static int ff_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int ff_fsync(const char* path, int dataOnly, struct fuse_file_info* fi) {
    (void)path;
    waitWhileHanging();
    if (failingWrites) return -EIO;
    return result(dataOnly ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int ff_fsyncdir(const char* path, int dataOnly, struct fuse_file_info* fi) {
    (void)dataOnly;
    (void)fi;
    WRITE_FAIL_OR_MAP(path, real);
    const int fd = open(real, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    const int rc = fsync(fd);
    const int saved = errno;
    close(fd);
    return rc == 0 ? 0 : -saved;
}

static int ff_fallocate(const char* path, int mode, off_t offset, off_t length, struct fuse_file_info* fi) {
    (void)path;
    if (failingWrites) return -EIO;
    return result(fallocate((int)fi->fh, mode, offset, length));
}

static const struct fuse_operations operations = {
    .getattr = ff_getattr,
    .mkdir = ff_mkdir,
    .unlink = ff_unlink,
    .rmdir = ff_rmdir,
    .rename = ff_rename,
    .link = ff_link,
    .chmod = ff_chmod,
    .chown = ff_chown,
    .truncate = ff_truncate,
    .open = ff_open,
    .read = ff_read,
    .write = ff_write,
    .statfs = ff_statfs,
    .flush = ff_flush,
    .release = ff_release,
    .fsync = ff_fsync,
    .readdir = ff_readdir,
    .fsyncdir = ff_fsyncdir,
    .init = ff_init,
    .access = ff_access,
    .create = ff_create,
    .utimens = ff_utimens,
    .fallocate = ff_fallocate,
};

static const char kUsage[] =
    "usage: failfs [--writes] BACKING MOUNTPOINT [fuse options]\n"
    "  SIGUSR1: every request (--writes: every change) fails with EIO; SIGHUP: every request hangs;\n"
    "  SIGUSR2: all work again\n";

int main(int argc, char* argv[]) {
    if (pyro_cli_answer(argc, argv, "failfs", kUsage)) return 0;
    if (argc > 1 && strcmp(argv[1], "--writes") == 0) {
        writesOnly = 1;
        --argc;
        ++argv;
    }
    if (argc < 3) {
        fputs(kUsage, stderr);
        return 2;
    }
    if (!realpath(argv[1], backing)) {
        perror(argv[1]);
        return 2;
    }
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, NULL);
    sigaction(SIGUSR2, &sa, NULL);
    sigaction(SIGHUP, &sa, NULL);
    // fuse_main sees: program, mount point, foreground, the caller's options.
    char** args = calloc((size_t)argc + 1, sizeof(char*));
    if (!args) return 1;
    int n = 0;
    args[n++] = argv[0];
    args[n++] = argv[2];
    args[n++] = "-f";
    for (int i = 3; i < argc; ++i) args[n++] = argv[i];
    const int rc = fuse_main(n, args, &operations, NULL);
    free(args);
    return rc;
}
