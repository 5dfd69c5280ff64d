// SPDX-License-Identifier: BSD-2-Clause
// The processors this process may run on: its affinity mask, and a cgroup
// v2 CPU quota (cpu.max) where one is set on its cgroup or an ancestor.
#pragma once

#include <string>
#include <string_view>

// At least 1.
int usable_processors();

// The processors a cpu.max line ("quota period", or "max period" for no
// limit) allows, rounded up; 0 for no limit or a line that makes no sense.
int processors_in_cpu_max(std::string_view line);

// Where this process's cgroup v2 directory lies, from the text of
// /proc/self/mountinfo and /proc/self/cgroup: the cgroup2 mount point, and
// the cgroup's path ("0::/path") under it, less the mount's own root where
// a container mounts only its part. Both empty where there is none.
struct cgroup_place {
    std::string mount;
    std::string directory;
};
cgroup_place find_cgroup(std::string_view mountinfo, std::string_view cgroup);

// The smallest limit set by cpu.max in `directory` or its parents below
// `root`, the cgroup file system's mount point; 0 for none.
int cgroup_processor_limit(const std::string& root, const std::string& directory);
