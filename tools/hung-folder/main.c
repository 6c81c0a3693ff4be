// A folder served unchanged through FUSE, except that every operation waits while a hold
// file exists, as a call into a network mount that has gone away waits in the kernel.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Every path operation resolves against this descriptor through the *at calls. It is opened before
// the mount is made, so it still reaches the real folder even when the mount point covers it.
static int source = -1;
static const char* hold;

// Whether the hold file holds `operation`: every one when it names none, else those it
// names (words apart by white space).
static int holds(const char* operation) {
    // Opened anew at each poll, so a changed word list takes effect for calls that already wait. A
    // hold file that can't be opened holds nothing.
    FILE* file = fopen(hold, "re");
    if (!file) return 0;
    char word[64];
    int named = 0, found = 0;
    // With "read write" in the file, hf_read and hf_write wait while hf_getattr passes. An empty
    // or blank file leaves `named` at 0, so everything that asks waits.
    while (!found && fscanf(file, "%63s", word) == 1) {
        named = 1;
        found = strcmp(word, operation) == 0;
    }
    fclose(file);
    return found || !named;
}

// Waits while the hold file holds the operation; polled, so that a test releases the
// folder by removing one file and needs no channel to this process.
static void awaitFor(const char* operation) {
    while (holds(operation)) usleep(20000);
}
// Each operation waits under its own name, its function's without "hf_".
#define await() awaitFor(__func__ + 3)

// The path below the source folder: FUSE's paths begin with "/".
static const char* at(const char* path) { return path[1] ? path + 1 : "."; }

// Turns the C convention of -1 and errno into FUSE's negative error. It must take the call's value
// directly, before another call can change errno. Positive values become 0, so byte counts don't
// go through it.
static int result(int value) { return value < 0 ? -errno : 0; }

static int hf_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    await();
    // An open handle is asked itself, so the answer doesn't depend on the file still having this
    // path.
    if (fi) return result(fstat((int)fi->fh, st));
    // A symbolic link must be reported as a link, or the kernel wouldn't ask hf_readlink for its
    // target.
    return result(fstatat(source, at(path), st, AT_SYMLINK_NOFOLLOW));
}

static int hf_readlink(const char* path, char* buffer, size_t size) {
    await();
    // readlinkat writes no terminator, so one byte is kept back for it. A longer target is cut to
    // fit, and FUSE wants 0 for success, not the length.
    ssize_t n = readlinkat(source, at(path), buffer, size - 1);
    if (n < 0) return -errno;
    buffer[n] = '\0';
    return 0;
}

static int hf_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags) {
    (void)offset, (void)fi, (void)flags;
    await();
    int fd = openat(source, at(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    // On success the stream owns the descriptor and closedir closes it; only the failure path
    // closes it by hand.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -ENOMEM;
    }
    for (struct dirent* entry; (entry = readdir(dir));) {
        // The listing gives just the inode number and the file type; the other fields stay zero.
        // Passing offset 0 to `fill` has libfuse gather the whole list in one call, which is why
        // `offset` can be ignored.
        struct stat st = {0};
        st.st_ino = entry->d_ino;
        st.st_mode = (mode_t)DTTOIF(entry->d_type);
        if (fill(buffer, entry->d_name, &st, 0, 0)) break;
    }
    closedir(dir);
    return 0;
}

static int hf_mkdir(const char* path, mode_t mode) { await(); return result(mkdirat(source, at(path), mode)); }
static int hf_unlink(const char* path) { await(); return result(unlinkat(source, at(path), 0)); }
static int hf_rmdir(const char* path) { await(); return result(unlinkat(source, at(path), AT_REMOVEDIR)); }
// The target is stored exactly as given and not passed through at(), so an absolute target keeps
// its leading "/".
static int hf_symlink(const char* target, const char* path) { await(); return result(symlinkat(target, source, at(path))); }

static int hf_rename(const char* from, const char* to, unsigned int flags) {
    await();
    // The flags go on to the kernel, so a rename that must not replace, or that exchanges two
    // names, stays one atomic step.
    return result(renameat2(source, at(from), source, at(to), flags));
}

static int hf_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    await();
    if (fi) return result(fchmod((int)fi->fh, mode));
    return result(fchmodat(source, at(path), mode, 0));
}

static int hf_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    await();
    if (fi) return result(ftruncate((int)fi->fh, size));
    int fd = openat(source, at(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    // The result is taken before close, which could overwrite errno.
    int done = result(ftruncate(fd, size));
    close(fd);
    return done;
}

static int hf_utimens(const char* path, const struct timespec times[2], struct fuse_file_info* fi) {
    await();
    if (fi) return result(futimens((int)fi->fh, times));
    return result(utimensat(source, at(path), times, AT_SYMLINK_NOFOLLOW));
}

static int hf_open(const char* path, struct fuse_file_info* fi) {
    await();
    // The descriptor kept in `fh` serves the later reads, writes and syncs of this handle, until
    // hf_release closes it.
    int fd = openat(source, at(path), fi->flags | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int hf_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    await();
    int fd = openat(source, at(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int hf_read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    await();
    // pread takes its own offset and leaves the file position alone, so threads reading through
    // one handle don't disturb each other. A short count, or 0 at the end of the file, is passed
    // on as it is.
    ssize_t n = pread((int)fi->fh, buffer, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int hf_write(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
    (void)path;
    await();
    ssize_t n = pwrite((int)fi->fh, buffer, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int hf_statfs(const char* path, struct statvfs* st) {
    (void)path;
    await();
    return result(fstatvfs(source, st));
}

static int hf_access(const char* path, int mask) {
    await();
    return result(faccessat(source, at(path), mask, 0));
}

static int hf_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    // There is no await() here, so the descriptor is given back even while a hold file exists, and
    // the word "release" in that file has no effect.
    close((int)fi->fh);
    return 0;
}

static int hf_fsync(const char* path, int data, struct fuse_file_info* fi) {
    (void)path;
    await();
    return result(data ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: hung-folder SOURCE HOLD MOUNTPOINT\n");
        return 2;
    }
    source = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (source < 0) {
        fprintf(stderr, "hung-folder: can't open %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    hold = argv[2];
    static const struct fuse_operations operations = {
        .getattr = hf_getattr,
        .readlink = hf_readlink,
        .access = hf_access,
        .mkdir = hf_mkdir,
        .unlink = hf_unlink,
        .rmdir = hf_rmdir,
        .symlink = hf_symlink,
        .rename = hf_rename,
        .chmod = hf_chmod,
        .truncate = hf_truncate,
        .open = hf_open,
        .read = hf_read,
        .write = hf_write,
        .statfs = hf_statfs,
        .release = hf_release,
        .fsync = hf_fsync,
        .readdir = hf_readdir,
        .create = hf_create,
        .utimens = hf_utimens,
    };
    // Foreground, a thread per waiting call, and no caching: every call reaches the hold.
    char* args[] = {argv[0], argv[3], "-f", "-o", "attr_timeout=0,entry_timeout=0,negative_timeout=0", NULL};
    return fuse_main(5, args, &operations, NULL);
}
