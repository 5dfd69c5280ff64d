// SPDX-License-Identifier: BSD-2-Clause
// The containers an input may be in, told apart by their first bytes: a new
// one is a file of its own and a row here.
#include <algorithm>
#include <array>

#include "containers/container.h"
#include "containers/y4m_container.h"

namespace {

const std::array<const container*, 1> signed_containers{&y4m_container()};

}  // namespace

const container& container_of(std::string_view first_bytes, bool& undecided)
{
    undecided = false;
    for (const container* each : signed_containers) {
        if (first_bytes.starts_with(each->signature)) {
            return *each;
        }
        undecided = undecided || each->signature.starts_with(first_bytes);
    }
    return raw_container();
}

std::size_t longest_signature()
{
    std::size_t longest = 0;
    for (const container* each : signed_containers) {
        longest = std::max(longest, each->signature.size());
    }
    return longest;
}

std::size_t longest_container_line()
{
    std::size_t longest = 0;
    for (const container* each : signed_containers) {
        longest = std::max(longest, each->longest_line);
    }
    return longest;
}
