// SPDX-License-Identifier: BSD-2-Clause
#include "platform/processor_count.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// Small text files of procfs and the cgroup file system, which report no
// size; empty when they cannot be read.
std::string read_text(const std::string& path)
{
    // Reads to end of file or an error and stops once the text reaches 1 MiB; the chunk that
    // crosses that mark is still kept, so the text may run up to 4095 bytes past it.
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0 && text.size() < (std::size_t{1} << 20)) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// Counts fields from 0 with each single space as a separator, so two spaces in a row make an empty
// field; empty when the line has too few. In "29 1 0:26 / /sys/fs/cgroup rw", field 4 is
// "/sys/fs/cgroup".
std::string_view field(std::string_view line, int index)
{
    for (int i = 0; i < index; ++i) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            return {};
        }
        line.remove_prefix(space + 1);
    }
    return line.substr(0, line.find(' '));
}

// The count of this thread's affinity mask where it can be asked, else the online processor count,
// and 1 when that is not positive.
int affinity_processors()
{
#if defined(__linux__) && !defined(PSNR_POSIX_ONLY)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
#endif
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace

cgroup_place find_cgroup(std::string_view mountinfo, std::string_view cgroup)
{
    // mountinfo fields: id, parent, device, the mount's root within its
    // file system, the mount point, ...; " - " then the file system type.
    std::string_view root;
    std::string_view mount;
    for (std::size_t at = 0; at < mountinfo.size() && mount.empty();) {
        const std::size_t end = std::min(mountinfo.find('\n', at), mountinfo.size());
        const std::string_view line = mountinfo.substr(at, end - at);
        if (line.find(" - cgroup2 ") != std::string_view::npos) {
            root = field(line, 3);
            mount = field(line, 4);
        }
        at = end + 1;
    }
    // This process's line starts with "0::/", either at the text's start or after a newline; the
    // first '/' from there starts the path.
    const std::size_t own = cgroup.starts_with("0::/") ? 0 : cgroup.find("\n0::/");
    if (mount.empty() || own == std::string_view::npos) {
        return {};
    }
    const std::size_t from = cgroup.find('/', own);
    std::string_view path = cgroup.substr(from, cgroup.find('\n', from) - from);
    // With root "/docker/abc" and the line "0::/docker/abc/sub", the root is stripped and the
    // directory is the mount point plus "/sub".
    if (root != "/" && path.starts_with(root)) {
        path.remove_prefix(root.size());
    }
    return {std::string(mount), std::string(mount) + std::string(path)};
}

int processors_in_cpu_max(std::string_view line)
{
    const std::string_view quota = field(line, 0);
    const std::string_view period = field(line, 1);
    long long q = 0;
    long long p = 0;
    if (std::from_chars(quota.data(), quota.data() + quota.size(), q).ec != std::errc{} ||
        std::from_chars(period.data(), period.data() + period.size(), p).ec != std::errc{} ||
        q <= 0 || p <= 0) {
        return 0;
    }
    // Rounds up, so "150000 100000" gives 2. "max" does not parse and gives 0; a trailing newline
    // only ends the period's digits.
    const long long processors = (q + p - 1) / p;
    return processors > 4096 ? 4096 : static_cast<int>(processors);
}

int cgroup_processor_limit(const std::string& root, const std::string& directory)
{
    // Walks up one path component at a time while the path is longer than the root. With root
    // "/sys/fs/cgroup" and directory "/sys/fs/cgroup/a/b", it reads a/b/cpu.max and then
    // a/cpu.max. A file that cannot be read reads empty and counts as no limit.
    int limit = 0;
    // The root cgroup has no cpu.max.
    for (std::string at = directory; at.size() > root.size() && at.rfind(root, 0) == 0;
         at.erase(at.find_last_of('/'))) {
        const int here = processors_in_cpu_max(read_text(at + "/cpu.max"));
        if (here > 0 && (limit == 0 || here < limit)) {
            limit = here;
        }
    }
    return limit;
}

int usable_processors()
{
    int processors = affinity_processors();
#if defined(__linux__) && !defined(PSNR_POSIX_ONLY)
    const cgroup_place own =
        find_cgroup(read_text("/proc/self/mountinfo"), read_text("/proc/self/cgroup"));
    const int quota = own.mount.empty() ? 0 : cgroup_processor_limit(own.mount, own.directory);
    if (quota > 0 && quota < processors) {
        processors = quota;
    }
#endif
    return processors > 0 ? processors : 1;
}
