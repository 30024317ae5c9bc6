// SPDX-License-Identifier: MIT
#include "UnitSandbox.h"

namespace tarvkeep {

std::vector<std::string> SandboxSettings(bool systemUnit)
{
    // Enforced by the process itself and by seccomp filters: a user manager applies them.
    std::vector<std::string> settings{
        "NoNewPrivileges=yes",
        "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX AF_NETLINK",
        "RestrictNamespaces=yes",
        "RestrictRealtime=yes",
        "RestrictSUIDSGID=yes",
        "LockPersonality=yes",
        "MemoryDenyWriteExecute=yes",
        "SystemCallFilter=@system-service",
        "SystemCallFilter=~@privileged @resources",
        "SystemCallArchitectures=native",
        // A call outside the filter fails instead of killing the client: a library that
        // probes for a newer call falls back to an older one.
        "SystemCallErrorNumber=EPERM",
        "UMask=0077",
    };
    if (!systemUnit)
        return settings;
    for (const char *setting : {
             "CapabilityBoundingSet=",    "AmbientCapabilities=",     "ProtectSystem=strict",
             "ProtectHome=yes",           "PrivateTmp=yes",           "PrivateDevices=yes",
             "PrivateUsers=yes",          "PrivateIPC=yes",           "PrivateMounts=yes",
             "ProtectKernelTunables=yes", "ProtectKernelModules=yes", "ProtectKernelLogs=yes",
             "ProtectControlGroups=yes",  "ProtectClock=yes",         "ProtectHostname=yes",
             "ProtectProc=invisible",     "ProcSubset=pid",           "RemoveIPC=yes",
             "KeyringMode=private",       "DevicePolicy=closed",
         })
        settings.emplace_back(setting);
    return settings;
}

} // namespace tarvkeep
