// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

#include <sys/types.h>

// Who holds a settings file, as its record says.
struct ClaimHolder
{
    qint64 pid = 0;
    uid_t uid = 0;
    QString user;       // the account's name, or the uid's number when it has none
    QString socketPath; // where the holder listens for other copies and tarvioctl
    QString program;    // tarvioupdate, tarvioctl
    QString service;    // the service that started it, when one did

    // "the client of the service S (pid N, user U)", "a Tarvio Update client (pid N,
    // user U)", "tarvioctl (pid N, user U)".
    QString Description() const;
    // What the one who cannot reach the holder can do instead.
    QString Advice() const;
};

// The claim of one copy on a settings file, whatever runtime folder it runs with: a lock
// file beside tarvio.ini ("tarvio.ini.lock"), locked (an open-file-description lock) for
// as long as the copy holds it, and holding the record of how to reach the copy. The
// kernel lets go of the lock when its holder ends however it ends: a lock file whose
// lock nobody holds is stale, whatever process id its record names, and is taken over.
// tarvio.ini itself is replaced at every save, so it cannot carry the lock.
class SettingsClaim
{
public:
    enum class Result
    {
        Taken,      // this process holds the file now
        Held,       // another process holds it: holder() says who
        Unavailable // no lock file can be made there (errorString() says why)
    };

    explicit SettingsClaim(const QString &iniFile);
    ~SettingsClaim();
    SettingsClaim(const SettingsClaim &) = delete;
    SettingsClaim &operator=(const SettingsClaim &) = delete;

    // Takes the file for this process, which listens on socketPath. The record names the
    // program as it was started, and the service of the wrapper that started it
    // (TARVKEEP_SERVICE).
    Result Take(const QString &socketPath);
    void Release();

    bool isTaken() const { return m_fd >= 0; }
    // After Take() found the file held: who holds it; nothing while its holder is still
    // writing the record.
    std::optional<ClaimHolder> holder() const { return m_holder; }
    QString errorString() const { return m_error; }

    // The record's text and back; nothing for a damaged one.
    static QByteArray EncodeRecord(const ClaimHolder &holder);
    static std::optional<ClaimHolder> DecodeRecord(const QByteArray &text);

private:
    QString m_lockPath;
    QString m_error;
    int m_fd = -1;
    std::optional<ClaimHolder> m_holder;
};
