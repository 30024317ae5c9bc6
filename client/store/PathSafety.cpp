// SPDX-License-Identifier: MIT
#include "PathSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// root can change anything anyway; trusting it costs nothing.
bool TrustedOwner(uid_t uid)
{
    return uid == geteuid() || uid == 0;
}

// The permission bits in octal with at least four digits, without the file type: 0100775 gives
// "0775", and a sticky folder "1777".
QString Mode(const struct stat &info)
{
    return QStringLiteral("%1").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

// One entry of the account or group database (getpwuid_r, getgrgid_r), with a buffer
// that grows until the entry fits.
template <typename Entry, typename Id, typename Lookup>
bool FindEntry(Lookup lookup, Id id, Entry &entry, std::vector<char> &buffer)
{
    // The strings of the entry point into this buffer, so the caller has to keep it for as long as
    // it uses the entry.
    buffer.resize(16384);
    Entry *found = nullptr;
    while (lookup(id, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // A missing entry and a failed lookup both end the loop with nothing found; only ERANGE makes
    // it try again with twice the size.
    return found != nullptr;
}

// The name of the account, when it has one.
std::string AccountName(uid_t uid, gid_t *primaryGroup = nullptr)
{
    std::vector<char> buffer;
    struct passwd entry
    {
    };
    if (!FindEntry(getpwuid_r, uid, entry, buffer))
        return {};
    if (primaryGroup)
        *primaryGroup = entry.pw_gid;
    // Copied into the returned string before the buffer it points into goes away.
    return entry.pw_name;
}

QString UserText(uid_t uid)
{
    const std::string name = AccountName(uid);
    if (name.empty())
        return QString::number(uid);
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(name.c_str())).arg(uid);
}

// The owner's primary group with no member listed besides the owner: the private group
// that many systems give every user, whose write bit opens nothing to anybody else.
bool GroupOfItsOwnerOnly(gid_t gid, uid_t owner)
{
    gid_t primary = 0;
    const std::string name = AccountName(owner, &primary);
    // An owner without an account, or a group that is not the owner's primary one, counts as
    // shared with others; so does a group that cannot be looked up below.
    if (name.empty() || primary != gid)
        return false;
    std::vector<char> buffer;
    struct group entry
    {
    };
    if (!FindEntry(getgrgid_r, gid, entry, buffer))
        return false;
    for (char **member = entry.gr_mem; member && *member; ++member) {
        if (name != *member)
            return false;
    }
    return true;
}

// With followLink the target is described, without it the link itself. A false return leaves the
// reason in errno.
bool StatOf(const QString &path, struct stat &info, bool followLink)
{
    const QByteArray name = QFile::encodeName(path);
    return (followLink ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) == 0;
}

} // namespace

bool OthersCanWrite(const struct stat &info)
{
    if ((info.st_mode & S_IWOTH) != 0)
        return true;
    // Mode 0775 counts as writable by others unless the group is the owner's private one; 0757 was
    // already caught above.
    return (info.st_mode & S_IWGRP) != 0 && !GroupOfItsOwnerOnly(info.st_gid, info.st_uid);
}

// Returns the first problem as a clause for the caller's sentence, or an empty string. The folder
// comes first, since whoever can write it can replace the entry, whatever the entry's own owner.
QString ForeignPathProblem(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    struct stat info
    {
    };
    // A folder that does not exist yet is created by us, for us.
    if (StatOf(folder, info, true)) {
        if (!TrustedOwner(info.st_uid))
            return QStringLiteral("its folder '%1' belongs to the user %2")
                .arg(folder, UserText(info.st_uid));
        // The sticky bit is accepted, as in /tmp with mode 1777: others can add entries there, but
        // cannot remove or rename those of another user.
        if (OthersCanWrite(info) && (info.st_mode & S_ISVTX) == 0)
            return QStringLiteral("other users can write its folder '%1' (mode %2)")
                .arg(folder, Mode(info));
    }
    if (!StatOf(path, info, false))
        return {};
    if (S_ISLNK(info.st_mode)) {
        if (!TrustedOwner(info.st_uid))
            return QStringLiteral("it is a symbolic link of the user %1")
                .arg(UserText(info.st_uid));
        // Fills info again, now with the target, so the owner check below applies to what the link
        // leads to. A link without a target passes.
        if (!StatOf(path, info, true))
            return {};
    }
    if (!TrustedOwner(info.st_uid))
        return QStringLiteral("it belongs to the user %1").arg(UserText(info.st_uid));
    return {};
}

// Stricter than ForeignPathProblem: a link is refused whoever owns it, and the folder must belong
// to the effective user, so root's folders are refused as well.
QString PrivateFolderProblem(const QString &path)
{
    struct stat info
    {
    };
    if (!StatOf(path, info, false))
        return QStringLiteral("cannot read %1: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("%1 is a symbolic link, not a folder").arg(path);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (info.st_uid != geteuid())
        return QStringLiteral("%1 belongs to the user %2").arg(path, UserText(info.st_uid));
    if (OthersCanWrite(info))
        return QStringLiteral("other users can write %1 (mode %2)").arg(path, Mode(info));
    return {};
}

// Unlike UserText, gives the name alone, and the number only where there is no name.
QString UserNameOf(uid_t uid)
{
    const std::string name = AccountName(uid);
    return name.empty() ? QString::number(uid) : QString::fromLocal8Bit(name.c_str());
}

bool MakePrivatePath(const QString &path, QString *why)
{
    // Cleaning drops a trailing slash; with it, the path's parent would come out as the same
    // folder again.
    const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    struct stat info
    {
    };
    // A folder that exists is taken as it is; its owner and mode are neither checked nor changed.
    if (StatOf(clean, info, true) && S_ISDIR(info.st_mode))
        return true;
    const QString parent = QFileInfo(clean).path();
    // Parents are made first: for /a/b/c with only /a present, b is made and then c. The root is
    // its own parent, which ends the recursion.
    if (parent != clean && !MakePrivatePath(parent, why))
        return false;
    // The mode is given at creation, so the folder is never open to others, not even briefly.
    // EEXIST is no failure if another process has made the folder in the meantime.
    if (::mkdir(QFile::encodeName(clean).constData(), S_IRWXU) == 0 ||
        (errno == EEXIST && StatOf(clean, info, true) && S_ISDIR(info.st_mode)))
        return true;
    if (why)
        *why = QStringLiteral("cannot create the folder '%1': %2")
                   .arg(clean, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}
