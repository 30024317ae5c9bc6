// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tarvkeep {

// One environment variable: name and value.
using EnvVariable = std::pair<std::string, std::string>;

// The proxy variables that HTTP libraries read (http_proxy, https_proxy, all_proxy,
// no_proxy and their upper-case forms) that are set to a value in env, a list of
// NAME=VALUE texts ending with a null pointer, in a fixed order.
std::vector<EnvVariable> ProxyVariables(const char *const *env);

// Whether the value may name a proxy with a user name or password ("http://user:pw@host"),
// which must not be readable by every user of the machine: any '@' in it counts.
bool CarriesCredentials(const EnvVariable &variable);

// An Environment= line of a unit that systemd reads back as exactly this variable.
std::string UnitEnvironmentLine(const EnvVariable &variable);
// A line of an EnvironmentFile= that systemd reads back as exactly this variable.
std::string EnvironmentFileLine(const EnvVariable &variable);

} // namespace tarvkeep
