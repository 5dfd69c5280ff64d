// SPDX-License-Identifier: BSD-2-Clause
// Y4M's row of the container table.
#pragma once

#include "containers/container.h"

const container& y4m_container();
