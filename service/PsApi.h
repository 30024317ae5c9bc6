// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace tarvkeep {

// The image name of a process: the base name of /proc/PID/exe, or its comm when the
// executable link cannot be read (another user's process). Empty for a zombie or a
// process that is gone.
std::string ProcessImageName(std::int32_t processId, const std::string &procRoot = "/proc");

// The scans consider only processes of the wrapper's own user, in process-id order.

// Whether a process with this image name (letter case ignored) exists.
bool IsProcessRunning(const std::string &imageName, const std::string &procRoot = "/proc");

// The lowest process id with this image name (letter case ignored), or 0.
std::int32_t GetPIDFromProcess(const std::string &imageName, const std::string &procRoot = "/proc");

// The same, limited to rootId and the processes below it; 0 when rootId is gone or a
// zombie (its children then belong to another parent).
std::int32_t GetPIDFromProcessTree(const std::string &imageName, std::int32_t rootId,
                                   const std::string &procRoot = "/proc");

} // namespace tarvkeep
