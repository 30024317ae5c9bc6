// SPDX-License-Identifier: MIT
#include "ProxyEnvironment.h"

#include <cstring>

namespace tarvkeep {

std::vector<EnvVariable> ProxyVariables(const char *const *env)
{
    static const char *const kNames[] = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                         "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};
    std::vector<EnvVariable> found;
    for (const char *name : kNames) {
        const std::size_t length = std::strlen(name);
        for (const char *const *entry = env; entry && *entry; ++entry) {
            if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') {
                if ((*entry)[length + 1] != '\0')
                    found.emplace_back(name, *entry + length + 1);
                break;
            }
        }
    }
    return found;
}

bool CarriesCredentials(const EnvVariable &variable)
{
    // Anywhere, not only in the address's authority: a password may hold a '/', '#' or '?'
    // that its writer did not encode, and then no parser finds where the authority ends.
    return variable.second.find('@') != std::string::npos;
}

std::string UnitEnvironmentLine(const EnvVariable &variable)
{
    // Inside double quotes systemd undoes C escapes first, then expands specifiers;
    // it expands no variables here, so '$' stays as it is.
    std::string line = "Environment=\"";
    for (char c : variable.first + "=" + variable.second) {
        if (c == '\\' || c == '"')
            line += '\\';
        else if (c == '%')
            line += '%';
        line += c;
    }
    return line + "\"";
}

std::string EnvironmentFileLine(const EnvVariable &variable)
{
    // In double quotes an environment file keeps everything but the four characters
    // that a backslash escapes; it expands neither specifiers nor variables.
    std::string line = variable.first + "=\"";
    for (char c : variable.second) {
        if (c == '\\' || c == '"' || c == '`' || c == '$')
            line += '\\';
        line += c;
    }
    return line + "\"";
}

} // namespace tarvkeep
