// SPDX-License-Identifier: MIT
#include "SettingsClaim.h"

#include "PathSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record is a few short lines; anything longer is not one.
constexpr qsizetype MaxRecordBytes = 4096;

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The lock file of the settings file: beside it, in its folder as the kernel names it, so
// that every way of writing the same folder finds the same lock.
QString LockPathOf(const QString &iniFile)
{
    const QFileInfo ini(QDir::current().absoluteFilePath(iniFile));
    const QString canonical = QFileInfo(ini.absolutePath()).canonicalFilePath();
    const QString folder = canonical.isEmpty() ? QDir::cleanPath(ini.absolutePath()) : canonical;
    return folder + QLatin1Char('/') + ini.fileName() + QStringLiteral(".lock");
}

struct flock WholeFile(short type)
{
    struct flock lock
    {
    };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Whether some open file description holds a lock on the file that fd names.
bool IsLocked(int fd)
{
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

QByteArray ReadRecord(int fd)
{
    QByteArray text(MaxRecordBytes + 1, '\0');
    const ssize_t got = ::pread(fd, text.data(), static_cast<size_t>(text.size()), 0);
    if (got < 0 || got > MaxRecordBytes)
        return {};
    text.truncate(got);
    return text;
}

// Whether the name still leads to the file that fd has open: a holder that ended removed
// it, and a lock on the removed file claims nothing.
bool StillNamed(int fd, const QString &path)
{
    struct stat opened
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &opened) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

QString ClaimHolder::Description() const
{
    const QString who = QStringLiteral("(pid %1, user %2)").arg(pid).arg(user);
    if (!service.isEmpty())
        return QStringLiteral("the client of the service %1 %2").arg(service, who);
    if (program == QLatin1String("tarvioctl"))
        return QStringLiteral("tarvioctl ") + who;
    return QStringLiteral("a Tarvio Update client ") + who;
}

QString ClaimHolder::Advice() const
{
    if (!service.isEmpty())
        return QStringLiteral("run tarvioctl as %1, or stop the service").arg(user);
    if (program == QLatin1String("tarvioctl"))
        return QStringLiteral("try again when it has ended");
    return QStringLiteral("run tarvioctl as %1, or end that client").arg(user);
}

SettingsClaim::SettingsClaim(const QString &iniFile) : m_lockPath(LockPathOf(iniFile)) {}

SettingsClaim::~SettingsClaim()
{
    Release();
}

QByteArray SettingsClaim::EncodeRecord(const ClaimHolder &holder)
{
    QByteArray text;
    auto line = [&text](const char *key, const QString &value) {
        text += key + QByteArray("=") + value.toUtf8() + '\n';
    };
    line("pid", QString::number(holder.pid));
    line("uid", QString::number(holder.uid));
    line("user", holder.user);
    line("socket", holder.socketPath);
    line("program", holder.program);
    if (!holder.service.isEmpty())
        line("service", holder.service);
    return text;
}

std::optional<ClaimHolder> SettingsClaim::DecodeRecord(const QByteArray &text)
{
    if (text.size() > MaxRecordBytes || !text.endsWith('\n'))
        return std::nullopt;
    ClaimHolder holder;
    bool pidSeen = false;
    bool uidSeen = false;
    for (const QByteArray &line : text.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        const QString value = QString::fromUtf8(line.mid(equals + 1));
        // Control characters would reach messages on a terminal.
        for (const QChar c : value) {
            if (c.category() == QChar::Other_Control)
                return std::nullopt;
        }
        bool ok = true;
        if (key == "pid") {
            holder.pid = value.toLongLong(&ok);
            pidSeen = ok && holder.pid > 0;
        } else if (key == "uid") {
            holder.uid = value.toUInt(&ok);
            uidSeen = ok;
        } else if (key == "user") {
            holder.user = value;
        } else if (key == "socket") {
            holder.socketPath = value;
        } else if (key == "program") {
            holder.program = value;
        } else if (key == "service") {
            holder.service = value;
        }
    }
    if (!pidSeen || !uidSeen || !QDir::isAbsolutePath(holder.socketPath))
        return std::nullopt;
    if (holder.user.isEmpty())
        holder.user = QString::number(holder.uid);
    return holder;
}

SettingsClaim::Result SettingsClaim::Take(const QString &socketPath)
{
    if (isTaken())
        return Result::Taken;
    m_holder.reset();
    QString why;
    if (!MakePrivatePath(QFileInfo(m_lockPath).absolutePath(), &why)) {
        m_error = why;
        return Result::Unavailable;
    }
    const QByteArray name = QFile::encodeName(m_lockPath);
    // A lock removed by its holder between our open and our lock claims nothing: once more.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Readable by all: whoever cannot reach the holder learns from it who holds the
        // file. A link in its place is never followed.
        int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        const bool writable = fd >= 0;
        if (fd < 0)
            fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            m_error = QStringLiteral("cannot open %1: %2").arg(m_lockPath, ErrnoText());
            return Result::Unavailable;
        }
        struct flock lock = WholeFile(F_WRLCK);
        if (writable && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
            if (!StillNamed(fd, m_lockPath)) {
                ::close(fd);
                continue;
            }
            struct stat info
            {
            };
            // A stale lock file planted by another user is not ours to fill in.
            if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
                (info.st_uid != ::geteuid() && ::geteuid() != 0)) {
                ::close(fd);
                m_error = QStringLiteral("%1 belongs to another user").arg(m_lockPath);
                return Result::Unavailable;
            }
            ClaimHolder self;
            self.pid = ::getpid();
            self.uid = ::geteuid();
            self.user = UserNameOf(self.uid);
            self.socketPath = socketPath;
            self.program = QFile::decodeName(program_invocation_short_name);
            self.service = qEnvironmentVariable("TARVKEEP_SERVICE");
            const QByteArray record = EncodeRecord(self);
            if (::ftruncate(fd, 0) != 0 ||
                ::pwrite(fd, record.constData(), static_cast<size_t>(record.size()), 0) !=
                    record.size()) {
                m_error = QStringLiteral("cannot write %1: %2").arg(m_lockPath, ErrnoText());
                ::close(fd);
                return Result::Unavailable;
            }
            m_fd = fd;
            return Result::Taken;
        }
        const int lockError = errno;
        if (writable && lockError != EAGAIN && lockError != EACCES) {
            m_error = QStringLiteral("cannot lock %1: %2")
                          .arg(m_lockPath, QString::fromLocal8Bit(std::strerror(lockError)));
            ::close(fd);
            return Result::Unavailable;
        }
        // Held (or ours only to read): who holds it.
        const bool locked = IsLocked(fd);
        if (locked)
            m_holder = DecodeRecord(ReadRecord(fd));
        const bool named = StillNamed(fd, m_lockPath);
        ::close(fd);
        if (!named)
            continue;
        if (locked)
            return Result::Held;
        m_error = QStringLiteral("cannot write %1").arg(m_lockPath);
        return Result::Unavailable;
    }
    m_error = QStringLiteral("%1 keeps being replaced").arg(m_lockPath);
    return Result::Unavailable;
}

void SettingsClaim::Release()
{
    if (m_fd < 0)
        return;
    // Removed while still locked, so that no one takes the name over in between.
    if (StillNamed(m_fd, m_lockPath))
        ::unlink(QFile::encodeName(m_lockPath).constData());
    ::close(m_fd);
    m_fd = -1;
}
