// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace tarvkeep {

// A small reader and writer for files made of [Section] headers and Key=Value lines:
// systemd units and the parameters file beside them. Lines it does not understand
// (comments, blanks) are kept as they are.
class KeyFile
{
public:
    // A missing file reads as empty; false only when the file exists but cannot be read.
    bool Load(const std::string &path);
    // Writes to a temporary file beside path and renames it over, so a crash leaves
    // either the old or the new file, never half of one. The file gets the given mode.
    bool Save(const std::string &path, int mode = 0644) const;

    std::string Get(const std::string &section, const std::string &key,
                    const std::string &defaultValue = {}) const;
    bool Has(const std::string &section, const std::string &key) const;
    void Set(const std::string &section, const std::string &key, const std::string &value);
    void AddLine(const std::string &line) { m_lines.push_back(line); }
    std::string Text() const;

private:
    // Index of the line holding key in section, or -1.
    long Find(const std::string &section, const std::string &key) const;

    std::vector<std::string> m_lines;
};

bool MakeDirectories(const std::string &path);

} // namespace tarvkeep
