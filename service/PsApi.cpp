// SPDX-License-Identifier: MIT
#include "PsApi.h"

#include "TextUtil.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvkeep {

namespace {

// The state and the parent's id from /proc/PID/stat; false when it cannot be read.
bool ReadStat(const std::string &dir, char &state, std::int32_t &parentId)
{
    std::ifstream stat(dir + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    // The state follows the command name in parentheses, which may itself hold blanks;
    // the parent's id comes next.
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return false;
    state = text[close + 2];
    parentId = static_cast<std::int32_t>(std::strtol(text.c_str() + close + 3, nullptr, 10));
    return true;
}

bool IsZombie(const std::string &dir)
{
    char state = 0;
    std::int32_t parentId = 0;
    return !ReadStat(dir, state, parentId) || state == 'Z' || state == 'X';
}

std::vector<std::int32_t> ProcessIds(const std::string &procRoot)
{
    std::vector<std::int32_t> ids;
    DIR *dir = ::opendir(procRoot.c_str());
    if (!dir)
        return ids;
    while (const dirent *entry = ::readdir(dir)) {
        char *end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        // Names without leading digits ("self") or with a tail ("12ab") are not processes; the
        // range test keeps the cast exact.
        if (end != entry->d_name && *end == '\0' && id > 0 && id <= INT32_MAX)
            ids.push_back(static_cast<std::int32_t>(id));
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the lowest matching id win.
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool OwnedByUs(const std::string &procRoot, std::int32_t id)
{
    struct stat st
    {
    };
    // A process that ended since the listing fails stat and counts as not ours.
    return ::stat((procRoot + "/" + std::to_string(id)).c_str(), &st) == 0 &&
           st.st_uid == ::geteuid();
}

// The lowest id of our own user with this image name among ids, or 0.
std::int32_t Scan(const std::string &imageName, const std::vector<std::int32_t> &ids,
                  const std::string &procRoot)
{
    if (imageName.empty())
        return 0;
    const std::string wanted = ToLower(imageName);
    for (std::int32_t id : ids) {
        // The client runs under the wrapper's own account; a desktop copy of another
        // user is not ours to watch or to end.
        if (!OwnedByUs(procRoot, id))
            continue;
        const std::string name = ProcessImageName(id, procRoot);
        if (!name.empty() && ToLower(name) == wanted)
            return id;
    }
    return 0;
}

// rootId and every process below it, in process-id order.
std::vector<std::int32_t> ProcessTree(std::int32_t rootId, const std::string &procRoot)
{
    std::map<std::int32_t, std::int32_t> parents;
    for (std::int32_t id : ProcessIds(procRoot)) {
        char state = 0;
        std::int32_t parentId = 0;
        if (ReadStat(procRoot + "/" + std::to_string(id), state, parentId))
            parents[id] = parentId;
    }
    std::vector<std::int32_t> tree;
    for (const auto &[id, parent] : parents) {
        // A parent always has a lower id than a child, except after the ids wrapped
        // around, so the walk is bounded by the number of processes.
        std::int32_t at = id;
        for (std::size_t steps = 0; at > 0 && at != rootId && steps < parents.size(); ++steps) {
            const auto up = parents.find(at);
            at = up == parents.end() ? 0 : up->second;
        }
        if (at == rootId)
            tree.push_back(id);
    }
    return tree;
}

} // namespace

std::string ProcessImageName(std::int32_t processId, const std::string &procRoot)
{
    const std::string dir = procRoot + "/" + std::to_string(processId);
    if (IsZombie(dir))
        return {};
    char buffer[PATH_MAX];
    // readlink adds no terminating null, so the length n alone bounds the text.
    const ssize_t n = ::readlink((dir + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (n > 0) {
        std::string path(buffer, static_cast<std::size_t>(n));
        // A replaced or removed executable keeps running under its old name.
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() &&
            path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.erase(path.size() - deleted.size());
        return path.substr(path.rfind('/') + 1);
    }
    // The kernel cuts comm to 15 characters, so a longer image name cannot match through this
    // fallback.
    std::ifstream comm(dir + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool IsProcessRunning(const std::string &imageName, const std::string &procRoot)
{
    return GetPIDFromProcess(imageName, procRoot) != 0;
}

std::int32_t GetPIDFromProcess(const std::string &imageName, const std::string &procRoot)
{
    return Scan(imageName, ProcessIds(procRoot), procRoot);
}

std::int32_t GetPIDFromProcessTree(const std::string &imageName, std::int32_t rootId,
                                   const std::string &procRoot)
{
    if (rootId <= 0)
        return 0;
    return Scan(imageName, ProcessTree(rootId, procRoot), procRoot);
}

} // namespace tarvkeep
