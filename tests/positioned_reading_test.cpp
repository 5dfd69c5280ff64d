// SPDX-License-Identifier: BSD-2-Clause
// A worker's own description of a file that the caller opened: it may read
// only where the caller's reads, and never write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/positioned_reading.h"

namespace {

TEST(reopen_for_reading, grants_no_more_than_the_caller_s_description)
{
    char path[] = "/tmp/psnr_reopen_XXXXXX";
    const int made = mkstemp(path);
    ASSERT_GE(made, 0);
    ASSERT_EQ(write(made, "frames", 6), 6);
    close(made);
    const std::pair<const char*, int> rows[] = {
        {"read-only", O_RDONLY}, {"read-write", O_RDWR}, {"write-only", O_WRONLY}, {"path only", O_PATH}};
    for (const auto& [name, flags] : rows) {
        SCOPED_TRACE(name);
        const int fd = open(path, flags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const int reopened = reopen_for_reading(fd);
        if (reopened >= 0) {
            EXPECT_TRUE(flags == O_RDONLY || flags == O_RDWR) << "a description the caller's cannot read";
            EXPECT_EQ(fcntl(reopened, F_GETFL) & O_ACCMODE, O_RDONLY);
            close(reopened);
        }
        close(fd);
    }
    unlink(path);
}

}  // namespace
