// SPDX-License-Identifier: MIT
#pragma once

#include <cstdlib>

// A broken promise of the code under test: the fuzzer keeps the input that caused it.
inline void check(bool condition)
{
    if (!condition)
        std::abort();
}
