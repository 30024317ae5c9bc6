// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// Named values in an INI file with the rules of the Windows profile functions: names
// compared without regard to case, a value replaced where it stands, new keys at the
// end of their section and new sections at the end of the file, values read trimmed and
// without one pair of enclosing quotes, at most ReadLimit characters per value read.
// Files are UTF-8 with CR LF line ends; lines the store does not change are written
// back byte for byte.
//
// The parsed file is kept in memory and reread only when the file changed on disk. A
// write outside a Batch reaches the disk at once; inside a Batch the file is written
// once when the outermost Batch ends. Every write replaces the file atomically
// (temporary file in the same folder, fsync, rename) with owner-only permissions; a
// symbolic link in the file's place is replaced, not followed, and temporary files that
// killed saves left behind are removed. A read-only file is not written. A file that
// another user could have put there (see ForeignPathProblem) is neither read nor written.
//
// In Encrypted mode GetKeyValue and SaveKeyValue work on RC4-enciphered, URL-coded
// section names, key names and values under CipherKey; every other operation takes
// names as given.
class clsINI
{
public:
    static constexpr int DefaultReadLimit = 254;
    // A key or section listing fits a 1024-character buffer with its two final NULs.
    static constexpr int ListingLimit = 1022;

    clsINI();
    ~clsINI();
    clsINI(const clsINI &) = delete;
    clsINI &operator=(const clsINI &) = delete;

    QString INIFile() const { return m_iniFile; }
    void setINIFile(const QString &path) { m_iniFile = path; }
    bool Encrypted() const { return m_encrypted; }
    void setEncrypted(bool on) { m_encrypted = on; }
    QString DefaultReturnValue() const { return m_defaultReturnValue; }
    void setDefaultReturnValue(const QString &value) { m_defaultReturnValue = value; }
    QString CipherKey() const { return m_cipherKey; }
    void setCipherKey(const QString &key) { m_cipherKey = key; }
    // Longest value GetKeyValue returns; longer values are cut. 0 or less: no limit.
    int ReadLimit() const { return m_readLimit; }
    void setReadLimit(int limit) { m_readLimit = limit; }

    // Sets INIFile to the executable's path with ".ini" in place of nothing: <dir>/<name>.ini.
    void ResetINIFilePath();

    // Writes return false when the file could not be written (the reason is in
    // takeErrors()); the file on disk is then unchanged.
    bool SaveKeyValue(const QString &section, const QString &key, const QString &value,
                      const QString &INIFileLoc = {});
    QString GetKeyValue(const QString &section, const QString &key, const QString &Default = {},
                        const QString &INIFileLoc = {});
    bool CreateKey(const QString &section, const QString &key, const QString &INIFileLoc = {});
    bool DeleteKeyValue(const QString &section, const QString &key, const QString &INIFileLoc = {});
    bool DeleteKey(const QString &section, const QString &key, const QString &INIFileLoc = {});
    bool DeleteSection(const QString &section, const QString &INIFileLoc = {});
    QString GetKeysInSection(const QString &section, const QString &INIFileLoc = {});
    QString GetSections(const QString &INIFileLoc = {});
    bool RenameKey(const QString &section, const QString &CurrentKey, const QString &NewKey,
                   const QString &INIFileLoc = {});
    bool RenameSection(const QString &CurrentSection, const QString &NewSection,
                       const QString &INIFileLoc = {});

    // A value as it stands in the file (trimmed, quotes kept, not deciphered), and writing
    // one so; in Encrypted mode the names alone are enciphered. For entries whose written
    // form itself carries meaning.
    QString StoredText(const QString &section, const QString &key);
    bool SaveStoredText(const QString &section, const QString &key, const QString &text);

    // A value as Encrypted mode stores it under the key, and back: for an entry enciphered
    // so in a section whose names stay plain.
    QString EncipherValue(const QString &key, const QString &value) const;
    QString DecipherValue(const QString &key, const QString &stored) const;

    // Every key name of the section in file order, without the listing buffer's limit.
    QStringList KeyNames(const QString &section, const QString &INIFileLoc = {});
    // Every section name in file order, without the listing buffer's limit.
    QStringList SectionNames(const QString &INIFileLoc = {});

    // Why a value would not come back as given from a plain entry (a line break, blanks at
    // either end, enclosing quotes, more than readLimit characters), as the end of a
    // sentence ("holds a line break"); empty when it would.
    static QString KeepProblem(const QString &value, int readLimit = DefaultReadLimit);

    // Problems met since the last call (a file that could not be created, read or
    // written, or was refused), as sentences for the status log.
    QStringList takeErrors();
    // Also told of every problem as it is met, for a second way to the user.
    void setErrorObserver(std::function<void(const QString &)> observer)
    {
        m_errorObserver = std::move(observer);
    }

    // Collects the writes of a scope into one write of each changed file.
    class Batch
    {
    public:
        explicit Batch(clsINI &ini);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
        // Writes now instead of at the end of the scope; false when a write failed.
        bool commit();

    private:
        clsINI *m_ini;
    };

    struct Document;

private:
    QString pathFor(const QString &INIFileLoc) const;
    void prime();
    Document &load(const QString &path);
    bool store(const QString &path, Document &doc);
    bool flushAll();
    bool writable(const QString &path, Document &doc);
    void reportError(const QString &text);
    template <typename Change> bool change(const QString &path, Change apply);
    QString encipherName(const QString &name) const;
    QString nameOf(const QString &name) const { return m_encrypted ? encipherName(name) : name; }

    QString m_iniFile;
    bool m_encrypted = false;
    QString m_defaultReturnValue;
    QString m_cipherKey;
    int m_readLimit = DefaultReadLimit;
    int m_batchDepth = 0;
    quint64 m_batchGeneration = 0;
    quint64 m_primedInBatch = 0;
    QString m_primedFile;
    mutable QString m_absoluteFor;
    mutable QString m_absolute;
    QHash<QString, std::shared_ptr<Document>> m_documents;
    QStringList m_errors;
    std::function<void(const QString &)> m_errorObserver;
};
