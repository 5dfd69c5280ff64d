// SPDX-License-Identifier: BSD-2-Clause
// A file system with one regular file, sequence.yuv, whose reads fail with
// EIO from a given offset on, as a disk with a bad sector would. Its bytes
// are faulty_byte(offset), so that a test can write the same bytes to a
// healthy file.
// faulty_file_system MOUNT_POINT SIZE FAULT_OFFSET (stays in the foreground
// until the mount point is unmounted)
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "faulty_bytes.h"

namespace {

constexpr const char* file_path = "/sequence.yuv";
off_t file_size = 0;
off_t fault_offset = 0;

int get_attributes(const char* path, struct stat* status, fuse_file_info*)
{
    std::memset(status, 0, sizeof *status);
    if (std::strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0555;
        status->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, file_path) != 0) {
        return -ENOENT;
    }
    status->st_mode = S_IFREG | 0444;
    status->st_nlink = 1;
    status->st_size = file_size;
    return 0;
}

int read_directory(const char* path, void* entries, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                   fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0) {
        return -ENOENT;
    }
    fill(entries, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(entries, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(entries, file_path + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int open_file(const char* path, fuse_file_info* info)
{
    if (std::strcmp(path, file_path) != 0) {
        return -ENOENT;
    }
    return (info->flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
}

int read_file(const char*, char* into, std::size_t size, off_t offset, fuse_file_info*)
{
    if (offset >= file_size) {
        return 0;
    }
    const auto length = static_cast<std::size_t>(
        offset + static_cast<off_t>(size) > file_size ? file_size - offset : static_cast<off_t>(size));
    if (offset + static_cast<off_t>(length) > fault_offset) {
        return -EIO;
    }
    for (std::size_t i = 0; i < length; ++i) {
        into[i] = static_cast<char>(faulty_byte(static_cast<std::uint64_t>(offset) + i));
    }
    return static_cast<int>(length);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return 2;
    }
    file_size = std::strtoll(argv[2], nullptr, 10);
    fault_offset = std::strtoll(argv[3], nullptr, 10);
    fuse_operations operations{};
    operations.getattr = get_attributes;
    operations.readdir = read_directory;
    operations.open = open_file;
    operations.read = read_file;
    char* fuse_arguments[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), argv[1], nullptr};
    return fuse_main(4, fuse_arguments, &operations, nullptr);
}
