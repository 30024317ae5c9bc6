// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace tarvkeep {

// What the service's processes (the wrapper and the client it starts) may do, as unit
// settings of the [Service] section. The client needs the network (IPv4 and IPv6), the
// kernel's route messages (netlink), local sockets (the journal, D-Bus, its own control
// socket) and the home router's multicast announcements (a port above 1024, so no
// capability); it writes nothing outside its state and runtime folders.
//
// A system unit gets the whole set. A user manager cannot set up mount or user
// namespaces for its units without unprivileged user namespaces, which not every kernel
// allows; a user unit therefore gets only what seccomp and the process itself enforce.
std::vector<std::string> SandboxSettings(bool systemUnit);

} // namespace tarvkeep
