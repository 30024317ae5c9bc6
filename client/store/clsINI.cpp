// SPDX-License-Identifier: MIT
#include "clsINI.h"

#include "PathSafety.h"
#include "WriteAll.h"
#include "modCryptString.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file bigger than this is not tarvio.ini but something that took its place; it is
// neither read nor overwritten.
constexpr qint64 MaxFileSize = qint64{64} * 1024 * 1024;

struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t seconds = 0;
    long nanoseconds = 0;

    bool operator==(const FileStamp &o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               seconds == o.seconds && nanoseconds == o.nanoseconds;
    }
};

FileStamp StampOf(const QString &path)
{
    FileStamp stamp;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.size = info.st_size;
        stamp.seconds = info.st_mtim.tv_sec;
        stamp.nanoseconds = info.st_mtim.tv_nsec;
    }
    return stamp;
}

// A section or key name as the lookups see it: trimmed, compared without regard to case.
// Hashing folds each character on the fly, so lookups allocate nothing.
struct Name
{
    QString text;

    bool operator==(const Name &other) const
    {
        return text.compare(other.text, Qt::CaseInsensitive) == 0;
    }
};

size_t FoldedHash(QStringView text, size_t seed = 0)
{
    size_t hash = seed;
    for (const QChar c : text) {
        // Surrogates stay out of the hash: equal names must hash alike, and folding of
        // characters beyond the BMP is not done per half.
        if (!c.isSurrogate())
            hash = hash * 31 + c.toCaseFolded().unicode();
    }
    return hash;
}

size_t qHash(const Name &name, size_t seed = 0)
{
    return FoldedHash(name.text, seed);
}

Name Fold(const QString &name)
{
    return Name{name.trimmed()};
}

// A line break inside a name or value would split its line and change the file's
// structure; a NUL would cut it for other readers.
QString OneLine(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            c = QLatin1Char(' ');
    }
    return text;
}

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Set by the user with chmod a-w: such a file is left as it is.
QString ReadOnlyProblem(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & S_IWUSR) == 0)
        return QStringLiteral("it is read-only");
    return {};
}

// Temporary files are named "." + file name + "." + six characters of mkstemp.
bool IsTemporaryName(const QByteArray &name, const QByteArray &prefix)
{
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char c = name.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes temporary files that a killed save of this user left beside the file. A save
// holds a lock on its temporary file until the rename, so a file whose lock can be taken
// is nobody's work in progress.
void RemoveLeftovers(const QString &folder, const QString &fileName)
{
    const QByteArray folderName = QFile::encodeName(folder);
    const QByteArray prefix = '.' + QFile::encodeName(fileName) + '.';
    DIR *listing = ::opendir(folderName.constData());
    if (!listing)
        return;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (!IsTemporaryName(name, prefix))
            continue;
        const QByteArray full = folderName + '/' + name;
        const int fd = ::open(full.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened;
        struct stat named;
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(full.constData(), &named) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlink(full.constData());
        ::close(fd);
    }
    ::closedir(listing);
}

// A new temporary file beside the target, locked for the time it is being written.
int CreateLockedTemporary(QByteArray &name, const QByteArray &pattern)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        name = pattern;
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        struct stat info;
        // Between its creation and the lock another copy's clean-up may have removed it.
        if (locked == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0)
            return fd;
        const int saved = errno;
        ::close(fd);
        if (locked != 0) {
            ::unlink(name.constData());
            errno = saved;
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

} // namespace

struct clsINI::Document
{
    // A line as read or written. A file of many short lines must cost memory in proportion
    // to its size: a line read from the file refers to the file's bytes (source) without a
    // copy, and its key and value are cut from them when they are asked for.
    struct Line
    {
        QByteArray raw;
        qsizetype equals = -1; // the first "=" of a key line; -1: no key
        int nextSameHash = -1; // the next key line whose folded name hashes alike

        bool isKey() const { return equals >= 0; }
        // As written, trimmed.
        QString key() const { return QString::fromUtf8(raw.constData(), equals).trimmed(); }
        // Everything after the first "=".
        QString value() const
        {
            return QString::fromUtf8(raw.constData() + equals + 1, raw.size() - equals - 1);
        }
    };

    struct Section
    {
        QString name;
        QByteArray header;
        QVector<Line> lines;
        // Folded-name hash -> the first key line of that hash; the lines chain on from there
        // in file order, so that the first line of a duplicated key is the one found.
        QHash<size_t, int> keys;

        void reindex()
        {
            keys.clear();
            for (int i = lines.size() - 1; i >= 0; --i) {
                if (!lines[i].isKey())
                    continue;
                const size_t hash = FoldedHash(lines[i].key());
                lines[i].nextSameHash = keys.value(hash, -1);
                keys.insert(hash, i);
            }
        }

        int indexOf(const QString &key) const
        {
            const QString wanted = key.trimmed();
            for (int i = keys.value(FoldedHash(wanted), -1); i >= 0; i = lines[i].nextSameHash) {
                if (lines[i].key().compare(wanted, Qt::CaseInsensitive) == 0)
                    return i;
            }
            return -1;
        }

        const Line *find(const QString &key) const
        {
            const int i = indexOf(key);
            return i < 0 ? nullptr : &lines[i];
        }

        // Returns whether anything changed.
        bool set(const QString &key, const QString &value)
        {
            Line line;
            const QByteArray keyName = OneLine(key).trimmed().toUtf8();
            line.equals = keyName.size();
            line.raw = keyName + '=' + OneLine(value).toUtf8();
            const int found = indexOf(key);
            if (found >= 0) {
                Line &old = lines[found];
                if (old.raw == line.raw)
                    return false;
                line.nextSameHash = old.nextSameHash;
                old = line;
                return true;
            }
            // New keys go after the section's last non-blank line, and after every key line
            // of their hash.
            int pos = lines.size();
            while (pos > 0 && lines[pos - 1].raw.trimmed().isEmpty())
                --pos;
            lines.insert(pos, line);
            const size_t hash = FoldedHash(QString::fromUtf8(keyName));
            int last = keys.value(hash, -1);
            if (last < 0) {
                keys.insert(hash, pos);
            } else {
                while (lines[last].nextSameHash >= 0)
                    last = lines[last].nextSameHash;
                lines[last].nextSameHash = pos;
            }
            return true;
        }

        bool remove(const QString &key)
        {
            const Name folded = Fold(key);
            bool removed = false;
            for (int i = lines.size() - 1; i >= 0; --i) {
                if (lines[i].isKey() && Fold(lines[i].key()) == folded) {
                    lines.removeAt(i);
                    removed = true;
                }
            }
            if (removed)
                reindex();
            return removed;
        }
    };

    QVector<Line> preamble;
    QVector<Section> sections;
    QHash<Name, int> sectionIndex; // folded name -> first section of that name
    FileStamp stamp;
    bool loaded = false;
    bool dirty = false;
    // Why the file must be neither used nor overwritten (it could not be read, or another
    // user could have put it there); empty when it may be.
    QString refusal;
    // The refusal last reported, and the batch that last reported a refused write.
    QString reportedRefusal;
    quint64 refusedWriteInBatch = 0;
    // The file's bytes as last read or written, so that a save that changes nothing
    // leaves the file alone.
    QByteArray onDisk;
    // The bytes the lines read from the file refer to.
    QByteArray source;
    quint64 checkedInBatch = 0;

    void clear()
    {
        onDisk.clear();
        preamble.clear();
        sections.clear();
        sectionIndex.clear();
        refusal.clear();
        // Only now that no line refers to them.
        source.clear();
    }

    void reindexSections()
    {
        sectionIndex.clear();
        for (int i = sections.size() - 1; i >= 0; --i)
            sectionIndex.insert(Fold(sections[i].name), i);
    }

    Section *find(const QString &name)
    {
        const auto it = sectionIndex.constFind(Fold(name));
        return it == sectionIndex.cend() ? nullptr : &sections[*it];
    }

    Section &findOrAdd(const QString &name)
    {
        if (Section *section = find(name))
            return *section;
        Section section;
        section.name = OneLine(name).trimmed();
        section.header = (QLatin1Char('[') + section.name + QLatin1Char(']')).toUtf8();
        sections.append(section);
        sectionIndex.insert(Fold(name), sections.size() - 1);
        return sections.last();
    }

    bool removeSection(const QString &name)
    {
        const Name folded = Fold(name);
        const auto before = sections.size();
        sections.removeIf([&](const Section &s) { return Fold(s.name) == folded; });
        if (sections.size() == before)
            return false;
        reindexSections();
        return true;
    }

    void parse(const QByteArray &data)
    {
        clear();
        source = data;
        Section *current = nullptr;
        qsizetype start = 0;
        const qsizetype size = data.size();
        while (start < size) {
            qsizetype end = data.indexOf('\n', start);
            if (end < 0)
                end = size;
            qsizetype stop = end;
            if (stop > start && data[stop - 1] == '\r')
                --stop;
            Line line;
            line.raw = QByteArray::fromRawData(source.constData() + start, stop - start);
            start = end + 1;

            QString text = QString::fromUtf8(line.raw);
            if (sections.isEmpty() && preamble.isEmpty() && text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1);
            const QString trimmed = text.trimmed();
            if (trimmed.startsWith(QLatin1Char('['))) {
                const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
                Section section;
                section.name = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
                section.header = line.raw;
                sections.append(section);
                current = &sections.last();
                continue;
            }
            if (current) {
                // "=" is one byte in UTF-8 and part of no other character.
                const qsizetype equals = line.raw.indexOf('=');
                if (equals > 0 && !text.left(text.indexOf(QLatin1Char('='))).trimmed().isEmpty())
                    line.equals = equals;
                current->lines.append(line);
            } else {
                preamble.append(line);
            }
        }
        for (Section &section : sections)
            section.reindex();
        reindexSections();
    }

    QByteArray serialize() const
    {
        QByteArray out;
        qsizetype total = 0;
        for (const Line &line : preamble)
            total += line.raw.size() + 2;
        for (const Section &section : sections) {
            total += section.header.size() + 2;
            for (const Line &line : section.lines)
                total += line.raw.size() + 2;
        }
        out.reserve(total);
        for (const Line &line : preamble)
            out.append(line.raw).append("\r\n");
        for (const Section &section : sections) {
            out.append(section.header).append("\r\n");
            for (const Line &line : section.lines)
                out.append(line.raw).append("\r\n");
        }
        return out;
    }
};

clsINI::clsINI() : m_cipherKey(QStringLiteral("Quietmarblegardens!"))
{
    ResetINIFilePath();
}

clsINI::~clsINI()
{
    flushAll();
}

void clsINI::ResetINIFilePath()
{
    if (QCoreApplication::instance()) {
        const QFileInfo exe(QCoreApplication::applicationFilePath());
        m_iniFile =
            QDir(exe.absolutePath()).filePath(exe.completeBaseName() + QStringLiteral(".ini"));
    } else {
        m_iniFile = QDir::current().filePath(QStringLiteral("tarvio.ini"));
    }
}

QString clsINI::pathFor(const QString &INIFileLoc) const
{
    if (!INIFileLoc.isEmpty())
        return QFileInfo(INIFileLoc).absoluteFilePath();
    if (m_absoluteFor != m_iniFile) {
        m_absoluteFor = m_iniFile;
        m_absolute = QFileInfo(m_iniFile).absoluteFilePath();
    }
    return m_absolute;
}

void clsINI::reportError(const QString &text)
{
    m_errors << text;
    if (m_errorObserver)
        m_errorObserver(text);
}

void clsINI::prime()
{
    // Reading creates a missing file, so that the first start leaves a file the user can
    // find and edit.
    // Within a batch the file was already seen to exist.
    if (m_batchDepth > 0 && m_primedInBatch == m_batchGeneration && m_primedFile == m_iniFile)
        return;
    const QString path = pathFor(QString());
    if (m_batchDepth > 0) {
        m_primedInBatch = m_batchGeneration;
        m_primedFile = m_iniFile;
    }
    struct stat info;
    // Anything in the file's place, a dangling link included, is left to load() to judge.
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 ||
        !ForeignPathProblem(path).isEmpty())
        return;
    QString why;
    if (!MakePrivatePath(QFileInfo(path).absolutePath(), &why)) {
        reportError(QStringLiteral("clsINI Error: Cannot create '%1': %2").arg(path, why));
        return;
    }
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno != EEXIST)
            reportError(QStringLiteral("clsINI Error: (%1) Cannot create '%2': %3")
                            .arg(errno)
                            .arg(path, ErrnoText()));
        return;
    }
    ::close(fd);
}

clsINI::Document &clsINI::load(const QString &path)
{
    std::shared_ptr<Document> &slot = m_documents[path];
    if (!slot)
        slot = std::make_shared<Document>();
    Document &doc = *slot;
    if (doc.dirty)
        return doc;
    if (m_batchDepth > 0 && doc.loaded && doc.checkedInBatch == m_batchGeneration)
        return doc;
    const FileStamp stamp = StampOf(path);
    if (m_batchDepth > 0)
        doc.checkedInBatch = m_batchGeneration;
    // A refused file is judged again at every look: the user may have mended its folder.
    if (doc.loaded && stamp == doc.stamp && doc.reportedRefusal.isEmpty())
        return doc;

    doc.clear();
    doc.loaded = true;
    doc.stamp = stamp;
    auto refuse = [&](const QString &why) {
        doc.refusal = why;
        if (doc.reportedRefusal != why) {
            doc.reportedRefusal = why;
            reportError(QStringLiteral("clsINI Error: '%1' is not used: %2. The settings "
                                       "start from their defaults and are not saved there.")
                            .arg(path, why));
        }
    };
    const QString foreign = ForeignPathProblem(path);
    if (!foreign.isEmpty()) {
        refuse(foreign);
        return doc;
    }
    doc.reportedRefusal.clear();
    if (!stamp.exists)
        return doc;
    QFile file(path);
    if (stamp.size > MaxFileSize) {
        doc.refusal = QStringLiteral("it could not be read");
        reportError(QStringLiteral("clsINI Error: '%1' is too large (%2 bytes) to be a "
                                   "settings file; it is left alone.")
                        .arg(path)
                        .arg(static_cast<qint64>(stamp.size)));
        return doc;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        doc.refusal = QStringLiteral("it could not be read");
        reportError(QStringLiteral("clsINI Error: (%1) Cannot read '%2': %3")
                        .arg(file.error())
                        .arg(path, file.errorString()));
        return doc;
    }
    const QByteArray data = file.readAll();
    doc.parse(data);
    doc.onDisk = data;
    return doc;
}

bool clsINI::store(const QString &path, Document &doc)
{
    doc.dirty = false;
    const QByteArray data = doc.serialize();
    if (doc.loaded && doc.stamp.exists && data == doc.onDisk && StampOf(path) == doc.stamp)
        return true;

    // Forget the unwritten change: the next read shows what is really on disk.
    auto refuse = [&](const QString &why) {
        reportError(QStringLiteral("clsINI Error: '%1' was not written: %2.").arg(path, why));
        doc.loaded = false;
        return false;
    };
    QString problem = ForeignPathProblem(path);
    if (problem.isEmpty())
        problem = ReadOnlyProblem(path);
    if (!problem.isEmpty())
        return refuse(problem);
    auto fail = [&](const QString &what) {
        return refuse(QStringLiteral("(%1) %2: %3").arg(errno).arg(what, ErrnoText()));
    };

    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    QString why;
    if (!MakePrivatePath(folder, &why))
        return refuse(why);
    RemoveLeftovers(folder, info.fileName());
    QByteArray temp;
    const int fd =
        CreateLockedTemporary(temp, QFile::encodeName(folder + QStringLiteral("/.") +
                                                      info.fileName() + QStringLiteral(".XXXXXX")));
    if (fd < 0)
        return fail(QStringLiteral("cannot create a temporary file"));
    // The lock on the temporary file lasts until the rename is done.
    auto drop = [&] {
        const int saved = errno;
        ::unlink(temp.constData());
        ::close(fd);
        errno = saved;
    };
    if (!WriteAll(fd, data)) {
        drop();
        return fail(QStringLiteral("writing failed"));
    }
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
        drop();
        return fail(QStringLiteral("flushing failed"));
    }
    // A symbolic link in the file's place is replaced, never followed: a link planted in
    // a shared folder must not send the settings somewhere else.
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        drop();
        return fail(QStringLiteral("replacing the file failed"));
    }
    ::close(fd);
    // The folder is not synced: the rename is atomic either way, and a power cut can at
    // worst bring back the previous whole file, at half the cost of every save.
    doc.stamp = StampOf(path);
    doc.onDisk = data;
    doc.loaded = true;
    return true;
}

bool clsINI::writable(const QString &path, Document &doc)
{
    if (doc.refusal.isEmpty())
        return true;
    // One report per refused batch of writes, one per write outside a batch.
    if (m_batchDepth == 0 || doc.refusedWriteInBatch != m_batchGeneration) {
        doc.refusedWriteInBatch = m_batchGeneration;
        reportError(
            QStringLiteral("clsINI Error: '%1' was not written: %2.").arg(path, doc.refusal));
    }
    return false;
}

// Applies one change to the file's document and writes it, at once or at the end of the
// running batch. The change answers whether it altered anything; an unchanged document is
// not written.
template <typename Change> bool clsINI::change(const QString &path, Change apply)
{
    Document &doc = load(path);
    if (!writable(path, doc))
        return false;
    if (!apply(doc))
        return true;
    doc.dirty = true;
    return m_batchDepth > 0 || store(path, doc);
}

bool clsINI::flushAll()
{
    bool ok = true;
    for (auto it = m_documents.begin(); it != m_documents.end(); ++it) {
        if ((*it)->dirty)
            ok = store(it.key(), **it) && ok;
    }
    return ok;
}

QString clsINI::encipherName(const QString &name) const
{
    return QString::fromLatin1(URLEncode(EnDeCrypt(name.toUtf8(), m_cipherKey.toUtf8())));
}

QString clsINI::EncipherValue(const QString &key, const QString &value) const
{
    return QString::fromLatin1(
        URLEncode(EnDeCrypt(value.toUtf8(), encipherName(key).toLatin1() + m_cipherKey.toUtf8())));
}

QString clsINI::DecipherValue(const QString &key, const QString &stored) const
{
    return QString::fromUtf8(
        EnDeCrypt(URLDecode(stored.toUtf8()), encipherName(key).toLatin1() + m_cipherKey.toUtf8()));
}

namespace {

QString Unquote(const QString &raw)
{
    QString value = raw.trimmed();
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            value = value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

QString clsINI::KeepProblem(const QString &value, int readLimit)
{
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) ||
        value.contains(QChar(0)))
        return QStringLiteral("holds a line break");
    if (value != value.trimmed())
        return QStringLiteral("begins or ends with a blank");
    if (Unquote(value) != value)
        return QStringLiteral("is enclosed in quotes");
    if (readLimit > 0 && value.size() > readLimit)
        return QStringLiteral("is longer than %1 characters").arg(readLimit);
    return {};
}

bool clsINI::SaveKeyValue(const QString &section, const QString &key, const QString &value,
                          const QString &INIFileLoc)
{
    QString sectionName = section;
    QString keyName = key;
    QString text = value;
    if (m_encrypted) {
        sectionName = encipherName(section);
        keyName = encipherName(key);
        text = EncipherValue(key, value);
    }
    return change(pathFor(INIFileLoc), [&](Document &doc) {
        // A file that does not exist yet is written even when the value is no news.
        const bool known = doc.stamp.exists;
        return doc.findOrAdd(sectionName).set(keyName, text) || !known;
    });
}

QString clsINI::GetKeyValue(const QString &section, const QString &key, const QString &Default,
                            const QString &INIFileLoc)
{
    prime();
    QString sectionName = section;
    QString keyName = key;
    if (m_encrypted) {
        sectionName = encipherName(section);
        keyName = encipherName(key);
    }
    Document &doc = load(pathFor(INIFileLoc));
    const Document::Section *found = doc.find(sectionName);
    const Document::Line *line = found ? found->find(keyName) : nullptr;
    if (!line)
        return Default;
    QString value = Unquote(line->value());
    if (m_readLimit > 0 && value.size() > m_readLimit)
        value.truncate(m_readLimit);
    if (value.isEmpty())
        return Default;
    if (!m_encrypted)
        return value;
    return DecipherValue(key, value);
}

QString clsINI::StoredText(const QString &section, const QString &key)
{
    prime();
    Document &doc = load(pathFor({}));
    const Document::Section *found = doc.find(nameOf(section));
    const Document::Line *line = found ? found->find(nameOf(key)) : nullptr;
    return line ? line->value().trimmed() : QString();
}

bool clsINI::SaveStoredText(const QString &section, const QString &key, const QString &text)
{
    return change(pathFor({}), [&](Document &doc) {
        const bool known = doc.stamp.exists;
        return doc.findOrAdd(nameOf(section)).set(nameOf(key), text) || !known;
    });
}

bool clsINI::CreateKey(const QString &section, const QString &key, const QString &INIFileLoc)
{
    const bool encrypted = m_encrypted;
    m_encrypted = false;
    const bool ok = SaveKeyValue(section, key, QString(), INIFileLoc);
    m_encrypted = encrypted;
    return ok;
}

bool clsINI::DeleteKeyValue(const QString &section, const QString &key, const QString &INIFileLoc)
{
    return CreateKey(section, key, INIFileLoc);
}

bool clsINI::DeleteKey(const QString &section, const QString &key, const QString &INIFileLoc)
{
    return change(pathFor(INIFileLoc), [&](Document &doc) {
        Document::Section *found = doc.find(section);
        return found && found->remove(key);
    });
}

bool clsINI::DeleteSection(const QString &section, const QString &INIFileLoc)
{
    return change(pathFor(INIFileLoc), [&](Document &doc) { return doc.removeSection(section); });
}

namespace {

QString Listing(const QStringList &names)
{
    QString list;
    for (const QString &name : names)
        list += name + QChar(0);
    list.truncate(clsINI::ListingLimit);
    while (list.endsWith(QChar(0)))
        list.chop(1);
    return list;
}

} // namespace

QString clsINI::GetKeysInSection(const QString &section, const QString &INIFileLoc)
{
    prime();
    Document &doc = load(pathFor(INIFileLoc));
    if (!doc.find(section))
        return m_defaultReturnValue;
    return Listing(KeyNames(section, INIFileLoc));
}

QString clsINI::GetSections(const QString &INIFileLoc)
{
    const QStringList names = SectionNames(INIFileLoc);
    return names.isEmpty() ? m_defaultReturnValue : Listing(names);
}

QStringList clsINI::SectionNames(const QString &INIFileLoc)
{
    prime();
    Document &doc = load(pathFor(INIFileLoc));
    QStringList names;
    for (const Document::Section &section : doc.sections)
        names << section.name;
    return names;
}

bool clsINI::RenameKey(const QString &section, const QString &CurrentKey, const QString &NewKey,
                       const QString &INIFileLoc)
{
    prime();
    return change(pathFor(INIFileLoc), [&](Document &doc) {
        Document::Section &target = doc.findOrAdd(section);
        const Document::Line *line = target.find(CurrentKey);
        // The value moves as stored: reading it would trim, unquote and cut it.
        const QString value = line ? line->value() : QString();
        if (Fold(CurrentKey) == Fold(NewKey)) {
            // Same key in another spelling: removing the old name would remove the value.
            if (!line)
                return false;
            target.remove(CurrentKey);
            target.set(NewKey, value);
        } else {
            target.set(NewKey, value);
            target.remove(CurrentKey);
        }
        return true;
    });
}

bool clsINI::RenameSection(const QString &CurrentSection, const QString &NewSection,
                           const QString &INIFileLoc)
{
    prime();
    return change(pathFor(INIFileLoc), [&](Document &doc) {
        Document::Section *current = doc.find(CurrentSection);
        if (!current)
            return false;
        if (Fold(CurrentSection) == Fold(NewSection)) {
            // Copying a section onto itself and deleting the old one would delete it all.
            current->name = OneLine(NewSection).trimmed();
            current->header = (QLatin1Char('[') + current->name + QLatin1Char(']')).toUtf8();
        } else {
            // Every key moves, not only those that fit a listing buffer.
            QVector<QPair<QString, QString>> pairs;
            for (const Document::Line &line : current->lines) {
                if (line.isKey() && current->find(line.key()) == &line)
                    pairs.append({line.key(), line.value()});
            }
            if (!pairs.isEmpty()) {
                Document::Section &target = doc.findOrAdd(NewSection);
                for (const auto &pair : pairs)
                    target.set(pair.first, pair.second);
            }
            doc.removeSection(CurrentSection);
        }
        return true;
    });
}

QStringList clsINI::KeyNames(const QString &section, const QString &INIFileLoc)
{
    prime();
    Document &doc = load(pathFor(INIFileLoc));
    QStringList names;
    if (const Document::Section *found = doc.find(section)) {
        for (const Document::Line &line : found->lines) {
            if (line.isKey())
                names << line.key();
        }
    }
    return names;
}

QStringList clsINI::takeErrors()
{
    QStringList errors;
    errors.swap(m_errors);
    return errors;
}

clsINI::Batch::Batch(clsINI &ini) : m_ini(&ini)
{
    if (m_ini->m_batchDepth++ == 0)
        ++m_ini->m_batchGeneration;
}

clsINI::Batch::~Batch()
{
    if (--m_ini->m_batchDepth == 0)
        m_ini->flushAll();
}

bool clsINI::Batch::commit()
{
    return m_ini->flushAll();
}
