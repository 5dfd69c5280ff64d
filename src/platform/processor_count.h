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

// The smallest limit set by cpu.max in `directory` or its parents below
// `root`, the cgroup file system's mount point; 0 for none.
int cgroup_processor_limit(const std::string& root, const std::string& directory);
