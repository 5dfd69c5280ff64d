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

#if defined(__linux__) && !defined(PSNR_POSIX_ONLY)
// The cgroup v2 limit of this process: its cgroup from /proc/self/cgroup
// ("0::/path"), under the mount point of the cgroup2 file system.
int own_cgroup_limit()
{
    std::string mount;
    std::string mount_root;
    const std::string mounts = read_text("/proc/self/mountinfo");
    for (std::size_t at = 0; at < mounts.size() && mount.empty();) {
        const std::size_t end = std::min(mounts.find('\n', at), mounts.size());
        const std::string_view line(mounts.data() + at, end - at);
        if (line.find(" - cgroup2 ") != std::string_view::npos) {
            mount_root = field(line, 3);
            mount = field(line, 4);
        }
        at = end + 1;
    }
    const std::string groups = read_text("/proc/self/cgroup");
    const std::size_t own = groups.rfind("0::/", 0) == 0 ? 0 : groups.find("\n0::/");
    if (mount.empty() || own == std::string::npos) {
        return 0;
    }
    const std::size_t from = groups.find('/', own);
    std::string path = groups.substr(from, groups.find('\n', from) - from);
    if (mount_root != "/" && path.rfind(mount_root, 0) == 0) {
        path.erase(0, mount_root.size());
    }
    return cgroup_processor_limit(mount, mount + path);
}
#endif

}  // namespace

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
    const long long processors = (q + p - 1) / p;
    return processors > 4096 ? 4096 : static_cast<int>(processors);
}

int cgroup_processor_limit(const std::string& root, const std::string& directory)
{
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
    const int quota = own_cgroup_limit();
    if (quota > 0 && quota < processors) {
        processors = quota;
    }
#endif
    return processors > 0 ? processors : 1;
}
