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

TEST(cpu_max, the_tightest_ancestor_limits)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "psnr_cgroup_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "outer" / "inner");
    const auto write = [](const fs::path& file, const std::string& text) { std::ofstream(file) << text; };
    write(root / "cpu.max", "100000 100000\n");  // the root cgroup has none: not read
    write(root / "outer" / "cpu.max", "300000 100000\n");
    write(root / "outer" / "inner" / "cpu.max", "max 100000\n");
    EXPECT_EQ(cgroup_processor_limit(root.string(), (root / "outer" / "inner").string()), 3);
    write(root / "outer" / "inner" / "cpu.max", "150000 100000\n");
    EXPECT_EQ(cgroup_processor_limit(root.string(), (root / "outer" / "inner").string()), 2);
    EXPECT_EQ(cgroup_processor_limit(root.string(), (root / "elsewhere").string()), 0);
    fs::remove_all(root);
}

}  // namespace
