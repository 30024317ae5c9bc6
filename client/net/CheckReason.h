// SPDX-License-Identifier: MIT
#pragma once

// Why a check is due before its time.
enum class CheckReason
{
    NetworkChange,
    Resume,
};
