/* faulty_medium BACKING MOUNTPOINT CAPACITY [FUSE OPTIONS]: a file system of
 * the test bed that stores every byte faithfully in BACKING and, as a failing
 * or fake-capacity stick does, returns other bytes on reading past CAPACITY
 * bytes of a file. Every read reaches it (direct_io): the kernel's cache
 * never answers for it. Built and mounted by media.sh (libfuse3-dev). */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

static char backing[PATH_MAX];
static off_t capacity;

static const char *real(const char *path, char *buffer) {
  snprintf(buffer, PATH_MAX, "%s%s", backing, path);
  return buffer;
}

static int fail(int result) { return result == -1 ? -errno : result; }

static int fm_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  char p[PATH_MAX];
  (void)fi;
  return fail(lstat(real(path, p), st));
}

static int fm_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
  char p[PATH_MAX];
  (void)offset, (void)fi, (void)flags;
  DIR *dir = opendir(real(path, p));
  if (!dir) return -errno;
  for (struct dirent *entry; (entry = readdir(dir));) fill(buf, entry->d_name, NULL, 0, 0);
  closedir(dir);
  return 0;
}

static int fm_open(const char *path, struct fuse_file_info *fi) {
  char p[PATH_MAX];
  const int fd = open(real(path, p), fi->flags);
  if (fd == -1) return -errno;
  fi->fh = (uint64_t)fd;
  fi->direct_io = 1;
  return 0;
}

static int fm_create(const char *path, mode_t mode, struct fuse_file_info *fi) {
  char p[PATH_MAX];
  const int fd = open(real(path, p), fi->flags | O_CREAT, mode);
  if (fd == -1) return -errno;
  fi->fh = (uint64_t)fd;
  fi->direct_io = 1;
  return 0;
}

static int fm_read(const char *path, char *buf, size_t size, off_t offset,
                   struct fuse_file_info *fi) {
  (void)path;
  const ssize_t got = pread((int)fi->fh, buf, size, offset);
  if (got == -1) return -errno;
  for (ssize_t i = 0; i < got; ++i)
    if (offset + i >= capacity) buf[i] = (char)(buf[i] ^ 0x5A);
  return (int)got;
}

static int fm_write(const char *path, const char *buf, size_t size, off_t offset,
                    struct fuse_file_info *fi) {
  (void)path;
  return fail((int)pwrite((int)fi->fh, buf, size, offset));
}

static int fm_release(const char *path, struct fuse_file_info *fi) {
  (void)path;
  close((int)fi->fh);
  return 0;
}

static int fm_fsync(const char *path, int datasync, struct fuse_file_info *fi) {
  (void)path;
  return fail(datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int fm_rename(const char *from, const char *to, unsigned int flags) {
  char p[PATH_MAX], q[PATH_MAX];
  if (flags) return -EINVAL;
  return fail(rename(real(from, p), real(to, q)));
}

static int fm_unlink(const char *path) {
  char p[PATH_MAX];
  return fail(unlink(real(path, p)));
}

static int fm_mkdir(const char *path, mode_t mode) {
  char p[PATH_MAX];
  return fail(mkdir(real(path, p), mode));
}

static int fm_rmdir(const char *path) {
  char p[PATH_MAX];
  return fail(rmdir(real(path, p)));
}

static int fm_truncate(const char *path, off_t size, struct fuse_file_info *fi) {
  char p[PATH_MAX];
  return fail(fi ? ftruncate((int)fi->fh, size) : truncate(real(path, p), size));
}

static int fm_utimens(const char *path, const struct timespec tv[2], struct fuse_file_info *fi) {
  char p[PATH_MAX];
  (void)fi;
  return fail(utimensat(AT_FDCWD, real(path, p), tv, AT_SYMLINK_NOFOLLOW));
}

static int fm_chmod(const char *path, mode_t mode, struct fuse_file_info *fi) {
  char p[PATH_MAX];
  (void)fi;
  return fail(chmod(real(path, p), mode));
}

static int fm_statfs(const char *path, struct statvfs *st) {
  char p[PATH_MAX];
  return fail(statvfs(real(path, p), st));
}

static const struct fuse_operations operations = {
    .getattr = fm_getattr,
    .readdir = fm_readdir,
    .open = fm_open,
    .create = fm_create,
    .read = fm_read,
    .write = fm_write,
    .release = fm_release,
    .fsync = fm_fsync,
    .rename = fm_rename,
    .unlink = fm_unlink,
    .mkdir = fm_mkdir,
    .rmdir = fm_rmdir,
    .truncate = fm_truncate,
    .utimens = fm_utimens,
    .chmod = fm_chmod,
    .statfs = fm_statfs,
};

int main(int argc, char *argv[]) {
  if (argc < 4 || !realpath(argv[1], backing)) {
    fprintf(stderr, "usage: faulty_medium BACKING MOUNTPOINT CAPACITY [FUSE OPTIONS]\n");
    return 2;
  }
  capacity = (off_t)strtoll(argv[3], NULL, 10);
  /* fuse_main sees the program, the mount point, then the options. */
  char *args[argc];
  args[0] = argv[0];
  args[1] = argv[2];
  for (int i = 4; i < argc; ++i) args[i - 2] = argv[i];
  return fuse_main(argc - 2, args, &operations, NULL);
}
