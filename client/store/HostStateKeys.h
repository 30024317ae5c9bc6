// SPDX-License-Identifier: MIT
#pragma once

#include "HostState.h"

#include <QString>

#include <functional>
#include <optional>

class clsINI;

// The keys that keep a host's state in tarvio.ini: State, LastAttempt, NextAttempt,
// RetryMinutes and Answer. keyOf gives the stored key for each name (the provider's hosts
// number them, "3-State"; a user host's section has them as they are). A host without an
// attempt has none of them.
using HostStateKeyOf = std::function<QString(const char *name)>;

void SaveHostStateKeys(clsINI &ini, const QString &section, const HostStateKeyOf &keyOf,
                       const HostState &state);
// The stored state; an empty state when none is stored, nullopt when it is damaged.
std::optional<HostState> LoadHostStateKeys(clsINI &ini, const QString &section,
                                           const HostStateKeyOf &keyOf);
