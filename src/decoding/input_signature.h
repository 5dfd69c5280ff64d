// SPDX-License-Identifier: BSD-2-Clause
// How an input is told apart: its first bytes Y4M's signature or not, read
// where possible without taking them, so that the library can still read
// the input from its start.
#pragma once

#include <string>

enum class input_start { y4m, other, unreadable };

// A regular file is read by position and a pipe's bytes copied without
// taking them (Linux); any other stream gives its first bytes, which are
// then in `taken` for whoever reads it next.
input_start tell_input_start(int fd, std::string& taken);
