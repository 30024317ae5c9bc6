// SPDX-License-Identifier: MIT
#pragma once

// Why a check is due before its time.
enum class CheckReason
{
    NetworkChange,
    Resume,
    // The home router's public address is not the one it reported before.
    RouterChange,
};
