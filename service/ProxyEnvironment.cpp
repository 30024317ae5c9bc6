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
    const std::string &value = variable.second;
    std::string::size_type from = value.find("://");
    from = from == std::string::npos ? 0 : from + 3;
    const std::string::size_type end = value.find_first_of("/?#", from);
    const std::string authority = value.substr(from, end == std::string::npos ? end : end - from);
    return authority.find('@') != std::string::npos;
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
