// SPDX-License-Identifier: BSD-2-Clause
// The processors a run may use: a cgroup v2 quota read from cpu.max, the
// smallest along the cgroup's ancestors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/processor_count.h"

namespace {

// Each row pairs a cpu.max text with the processors it allows: quota over period, rounded up. For
// example, 150000/100000 is 1.5 and gives 2, and 400000/50000 gives 8. The "max" quota, an empty
// text, unparsable text, a negative quota and a zero period all give 0. The missing trailing
// newline in one row shows that none is required.
TEST(cpu_max, gives_the_quota_in_processors_rounded_up)
{
    const std::vector<std::pair<std::string, int>> rows = {
        {"max 100000\n", 0},    {"200000 100000\n", 2}, {"150000 100000\n", 2},
        {"50000 100000\n", 1},  {"400000 50000", 8},    {"", 0},
        {"garbage\n", 0},       {"-1 100000\n", 0},     {"100000 0\n", 0},
    };
    for (const auto& [line, processors] : rows) {
        EXPECT_EQ(processors_in_cpu_max(line), processors) << '"' << line << '"';
    }
}

// The cgroup directory is the cgroup2 mount point joined with the "0::" path, after that path's
// leading part equal to the mount's root is dropped. For example, in the container the root
// /kubepods/pod7 is taken off /kubepods/pod7/worker, giving /sys/fs/cgroup/worker. A version 1
// mount alone, or no "0::" line, gives an empty place.
TEST(cgroup, is_found_from_mountinfo_and_the_process_s_cgroup_line)
{
    const std::string host_mount =
        "25 30 0:23 / /sys rw,nosuid - sysfs sysfs rw\n"
        "29 25 0:26 / /sys/fs/cgroup rw,nosuid,nodev shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
    // A container sees its own part of the hierarchy mounted at /sys/fs/cgroup.
    const std::string container_mount =
        "612 600 0:26 /kubepods/pod7 /sys/fs/cgroup ro,nosuid master:4 - cgroup2 cgroup2 rw\n";
    const struct {
        const char* name;
        std::string mountinfo, cgroup;
        cgroup_place place;
    } rows[] = {
        {"host", host_mount, "0::/user.slice/session-1.scope\n",
         {"/sys/fs/cgroup", "/sys/fs/cgroup/user.slice/session-1.scope"}},
        {"after_version_1_lines", host_mount, "12:cpu,cpuacct:/x\n0::/a/b\n", {"/sys/fs/cgroup", "/sys/fs/cgroup/a/b"}},
        {"container", container_mount, "0::/kubepods/pod7/worker\n", {"/sys/fs/cgroup", "/sys/fs/cgroup/worker"}},
        {"version_1_only", "30 25 0:27 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n", "4:cpu:/x\n", {}},
        {"no_own_line", host_mount, "12:cpu:/x\n", {}},
    };
    for (const auto& row : rows) {
        const cgroup_place found = find_cgroup(row.mountinfo, row.cgroup);
        EXPECT_EQ(found.mount, row.place.mount) << row.name;
        EXPECT_EQ(found.directory, row.place.directory) << row.name;
    }
}

TEST(cpu_max, the_tightest_ancestor_limits)
{
    namespace fs = std::filesystem;
    // mkdtemp rewrites the trailing XXXXXX of the string's own buffer in place, so pattern then
    // names the directory it created.
    std::string pattern = (fs::temp_directory_path() / "psnr_cgroup_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "outer" / "inner");
    const auto write = [](const fs::path& file, const std::string& text) { std::ofstream(file) << text; };
    write(root / "cpu.max", "100000 100000\n");  // the root cgroup has none: not read
    write(root / "outer" / "cpu.max", "300000 100000\n");
    write(root / "outer" / "inner" / "cpu.max", "max 100000\n");
    // The inner "max" sets no limit, so the outer quota of 3 processors is the tightest.
    EXPECT_EQ(cgroup_processor_limit(root.string(), (root / "outer" / "inner").string()), 3);
    write(root / "outer" / "inner" / "cpu.max", "150000 100000\n");
    // The inner 1.5 rounds up to 2, below the outer 3, so the inner one now limits.
    EXPECT_EQ(cgroup_processor_limit(root.string(), (root / "outer" / "inner").string()), 2);
    // A directory that is not there gives 0.
    EXPECT_EQ(cgroup_processor_limit(root.string(), (root / "elsewhere").string()), 0);
    fs::remove_all(root);
}

}  // namespace
