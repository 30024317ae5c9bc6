// SPDX-License-Identifier: MIT
#include "KeyFile.h"

#include "ShellOps.h"
#include "TextUtil.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvkeep {

namespace {

// Keeps a file as a list of lines and interprets them anew on each lookup, so comments, blanks and
// order survive a load and save. IsSectionLine and KeyOf classify a line, Find builds on them, and
// Get, Has and Set build on Find. Changes made by Set stay in memory until Save writes the whole
// list. Section and key names are compared with regard to case.
bool IsSectionLine(const std::string &line, std::string *name = nullptr)
{
    const std::string trimmed = TrimBlanks(line);
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']')
        return false;
    if (name)
        *name = trimmed.substr(1, trimmed.size() - 2);
    return true;
}

// Leaves key untouched when it returns false. The name ends at the first "=", so a value may hold
// more of them; a line such as "=x" counts as an entry with an empty name.
bool KeyOf(const std::string &line, std::string &key)
{
    const std::string trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';')
        return false;
    const auto eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    key = TrimBlanks(line.substr(0, eq));
    return true;
}

} // namespace

bool KeyFile::Load(const std::string &path)
{
    m_lines.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return errno == ENOENT;
    std::string line;
    while (std::getline(in, line)) {
        // Line ends are normalised: a file with CR LF is saved with LF alone, and a last line
        // without a line end gains one.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_lines.push_back(line);
    }
    // Reaching the end of the file also stops the loop, so only the bad bit tells of a read error.
    return !in.bad();
}

std::string KeyFile::Text() const
{
    std::string text;
    for (const std::string &line : m_lines)
        text += line + '\n';
    return text;
}

bool KeyFile::Save(const std::string &path, int mode) const
{
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Set before anything is written: a temporary file left over keeps its old mode.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        ::close(fd);
        return false;
    }
    bool ok = WriteAll(fd, Text());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
    }
    return ok;
}

long KeyFile::Find(const std::string &section, const std::string &key) const
{
    bool inSection = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        std::string name;
        if (IsSectionLine(m_lines[i], &name)) {
            // A section that appears twice is searched in both places, and the first matching line
            // wins.
            inSection = name == section;
            continue;
        }
        std::string lineKey;
        if (inSection && KeyOf(m_lines[i], lineKey) && lineKey == key)
            return static_cast<long>(i);
    }
    return -1;
}

bool KeyFile::Has(const std::string &section, const std::string &key) const
{
    return Find(section, key) >= 0;
}

std::string KeyFile::Get(const std::string &section, const std::string &key,
                         const std::string &defaultValue) const
{
    const long at = Find(section, key);
    if (at < 0)
        return defaultValue;
    const std::string &line = m_lines[static_cast<std::size_t>(at)];
    // Blanks after the "=" belong to the value: "A = b" is found as "A" and gives " b".
    return line.substr(line.find('=') + 1);
}

void KeyFile::Set(const std::string &section, const std::string &key, const std::string &value)
{
    const long at = Find(section, key);
    if (at >= 0) {
        m_lines[static_cast<std::size_t>(at)] = key + "=" + value;
        return;
    }
    // Append after the section's last non-blank line, or add the section at the end.
    long sectionStart = -1;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        std::string name;
        if (IsSectionLine(m_lines[i], &name) && name == section) {
            sectionStart = static_cast<long>(i);
            break;
        }
    }
    if (sectionStart < 0) {
        if (!m_lines.empty() && !TrimBlanks(m_lines.back()).empty())
            m_lines.emplace_back();
        m_lines.push_back("[" + section + "]");
        m_lines.push_back(key + "=" + value);
        return;
    }
    // With the header at 3, keys at 4 and 5, a blank at 6 and the next header at 7, insertAt moves
    // from 4 to 6, so the new key lands before the blank line.
    std::size_t insertAt = static_cast<std::size_t>(sectionStart) + 1;
    for (std::size_t i = insertAt; i < m_lines.size() && !IsSectionLine(m_lines[i]); ++i) {
        if (!TrimBlanks(m_lines[i]).empty())
            insertAt = i + 1;
    }
    m_lines.insert(m_lines.begin() + static_cast<long>(insertAt), key + "=" + value);
}

bool MakeDirectories(const std::string &path)
{
    if (path.empty())
        return false;
    // Starts past a leading slash, which would otherwise give an empty first part: "/a/b" creates
    // "/a" and then "/a/b".
    std::string::size_type from = 1;
    for (;;) {
        const auto slash = path.find('/', from);
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
        from = slash + 1;
    }
    struct stat st
    {
    };
    // mkdir also reports EEXIST for a plain file, so this checks that the path really is a
    // directory.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace tarvkeep
