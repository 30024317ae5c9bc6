// SPDX-License-Identifier: MIT
#include "SettingsStorage.h"

#include "DomainList.h"
#include "HostState.h"
#include "HostStateKeys.h"
#include "LogLine.h"
#include "Settings.h"
#include "clsINI.h"
#include "modCryptString.h"

#include <QSet>

#include <limits>

namespace {

const QString MainSection = QStringLiteral("Main");
const QString DomainsSection = QStringLiteral("Domains");
const QString PasswordKey = QStringLiteral("Password");
const QString UserNameKey = QStringLiteral("UserName");
const QString PasswordStoreKey = QStringLiteral("PasswordStore");
const QString KeyringChoice = QStringLiteral("keyring");
const QString FileChoice = QStringLiteral("file");

// The key of the inner layer is the entry's name followed by the store's cipher key, both as
// UTF-8. The store must therefore have its cipher key before a password is read or written: an
// entry written under one key does not come back under another.
QByteArray PasswordCipherKey(const clsINI &ini)
{
    return PasswordKey.toUtf8() + ini.CipherKey().toUtf8();
}

// The inner layer of the password entry: the store's Encrypted mode adds the outer one.
QString InnerPasswordLayer(const clsINI &ini, const QString &password)
{
    // Enciphering works on UTF-8 bytes, and URLEncode turns the result into text that an ini value
    // can hold. FromInnerPasswordLayer() undoes the steps in reverse order.
    return QString::fromLatin1(URLEncode(EnDeCrypt(password.toUtf8(), PasswordCipherKey(ini))));
}

QString FromInnerPasswordLayer(const clsINI &ini, const QString &stored)
{
    // The same EnDeCrypt call with the same key serves both directions, so a change to either
    // function here needs the matching change in the other.
    return QString::fromUtf8(EnDeCrypt(URLDecode(stored.toUtf8()), PasswordCipherKey(ini)));
}

// Restores the store's mode and read limit however the procedure ends.
class ModeGuard
{
public:
    explicit ModeGuard(clsINI &ini)
        : m_ini(ini), m_encrypted(ini.Encrypted()), m_readLimit(ini.ReadLimit())
    {}
    // Runs on early returns too. In the procedures below the guard is declared before the Batch,
    // so the batch ends first and the mode is put back after it.
    ~ModeGuard()
    {
        m_ini.setEncrypted(m_encrypted);
        m_ini.setReadLimit(m_readLimit);
    }
    ModeGuard(const ModeGuard &) = delete;
    ModeGuard &operator=(const ModeGuard &) = delete;

private:
    clsINI &m_ini;
    bool m_encrypted;
    int m_readLimit;
};

// One write in the given mode, the store's mode restored after it; the problems it met.
template <typename Write> QStringList WriteInMode(clsINI &ini, bool encrypted, Write write)
{
    {
        // The inner block ends the guard before takeErrors() collects what the write met.
        ModeGuard guard(ini);
        ini.setEncrypted(encrypted);
        write();
    }
    return ini.takeErrors();
}

QString Error(const char *procedure, int number, const QString &description)
{
    return ProcedureErrorText(QLatin1String(procedure), number, description);
}

// Check-box values: 0 cleared, 1 checked, 2 greyed.
bool ParseCheckState(const QString &text, int &value)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    if (!ok || number < 0 || number > 2)
        return false;
    value = number;
    return true;
}

// Accepts True and False in either case, or a number where anything but zero means enabled: '-1'
// and '1' give true, '0' gives false. Other text, the empty one included, returns false and leaves
// enabled unset, so the caller must choose a value itself.
bool ParseEnabled(const QString &text, bool &enabled)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        enabled = true;
        return true;
    }
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        enabled = false;
        return true;
    }
    bool ok = false;
    const double number = trimmed.toDouble(&ok);
    if (!ok)
        return false;
    enabled = number != 0;
    return true;
}

// EntryKey(3, "Domain") gives 3-Domain. PresentEntries() takes such keys apart again, so the
// number, the dash and the name must keep this order.
QString EntryKey(int n, const char *name)
{
    return QString::number(n) + QLatin1Char('-') + QLatin1String(name);
}

// The state of an entry's last attempt lives beside the entry's own keys, under names that
// older copies pass over.
void SaveHostState(clsINI &ini, int n, const HostState &state)
{
    SaveHostStateKeys(
        ini, DomainsSection, [n](const char *name) { return EntryKey(n, name); }, state);
}

// A damaged part of the state is dropped with one sentence: the host is then tried at the
// next check, as one without a state is.
HostState LoadHostState(clsINI &ini, int n, const QString &domain, QStringList &problems)
{
    // An empty optional stands for a damaged state. The default HostState returned below takes its
    // place, and the rest of the entry still loads.
    const std::optional<HostState> state =
        LoadHostStateKeys(ini, DomainsSection, [n](const char *name) { return EntryKey(n, name); });
    if (state)
        return *state;
    problems << Error("LoadDomainList", 13,
                      QStringLiteral("Entry %1 ('%2') has a damaged state of its last "
                                     "update; it is tried at the next check.")
                          .arg(n)
                          .arg(domain));
    return HostState();
}

// The numbers of the entries that have at least one of their keys in [Domains], found in
// one pass so that a damaged count far beyond the entries costs nothing.
QSet<int> PresentEntries(clsINI &ini)
{
    // Written in lower case because the key's name is case-folded before the lookup. The keys of
    // the host state are not in the list, so an entry with nothing but state keys does not count
    // as present.
    static const QStringList names = {QStringLiteral("domain"), QStringLiteral("updateurl"),
                                      QStringLiteral("currentip"), QStringLiteral("enabled")};
    QSet<int> present;
    for (const QString &key : ini.KeyNames(DomainsSection)) {
        const qsizetype dash = key.indexOf(QLatin1Char('-'));
        // Skips keys without a dash, such as Count, and keys that start with one. For 3-CurrentIP
        // the dash is at 1, the number is 3 and the name compared is currentip.
        if (dash <= 0)
            continue;
        bool ok = false;
        const int n = key.left(dash).toInt(&ok);
        if (ok && n > 0 && names.contains(key.mid(dash + 1).trimmed().toCaseFolded()))
            present.insert(n);
    }
    return present;
}

// The number of entries that loading goes through: the stored count, or, when that is
// damaged, the entries numbered from 1 without a gap (problems gets a sentence then).
int StoredCount(clsINI &ini, const QSet<int> &present, QStringList *problems)
{
    const QString countText =
        ini.GetKeyValue(DomainsSection, QStringLiteral("Count"), QStringLiteral("0"));
    bool ok = false;
    const int parsed = countText.trimmed().toInt(&ok);
    // A count within the 16-bit range is taken as it stands, even when it disagrees with the
    // entries found. A negative one is accepted too and makes the loops from 1 to count run zero
    // times.
    if (ok && parsed >= std::numeric_limits<qint16>::min() &&
        parsed <= std::numeric_limits<qint16>::max())
        return parsed;
    // Keep the entries that are there rather than lose them at the next save.
    int count = 0;
    // Stops at the first gap: with entries 1, 2 and 4 the count becomes 2, and entry 4 is not
    // loaded.
    while (count < std::numeric_limits<qint16>::max() && present.contains(count + 1))
        ++count;
    if (problems) {
        *problems << Error("LoadDomainList", 6,
                           QStringLiteral("The domain count '%1' is not a number from -32768 "
                                          "to 32767; the %2 numbered entries found were "
                                          "loaded.")
                               .arg(countText.left(40))
                               .arg(count));
    }
    return count;
}

// Calls visit(n) for the number n of every stored entry, as loading goes through them.
template <typename Visit> void ForEachStoredEntry(clsINI &ini, Visit visit)
{
    const QSet<int> present = PresentEntries(ini);
    // Passing nullptr keeps a damaged count from being reported here; LoadDomainList() is the one
    // that tells of it. The entries visited are the same ones that loading reads.
    const int count = StoredCount(ini, present, nullptr);
    for (int n = 1; n <= count; ++n) {
        if (present.contains(n))
            visit(n);
    }
}

// The enciphered password entry. Leaves the store in Encrypted mode.
void SavePassword(clsINI &ini, const QString &password)
{
    // Callers that write plain values afterwards must switch the mode back first, and must hold a
    // ModeGuard so that the caller's own mode returns.
    ini.setEncrypted(true);
    ini.SaveKeyValue(MainSection, PasswordKey, InnerPasswordLayer(ini, password));
}

// The store's choice as tarvio.ini keeps it.
QString PasswordStoreText(const Settings &settings)
{
    // Only 1 means the keyring; 0 and 2 are both written as file.
    return settings.keyring() == 1 ? KeyringChoice : FileChoice;
}

} // namespace

// Two double quotes in the place of the password entry say that the password is in the keyring.
// The text is written with SaveStoredText() and compared with StoredText(), which go past the
// value handling of SaveKeyValue() and GetKeyValue().
const QString KeyringMarker = QStringLiteral("\"\"");

// Fills settings through its setters, so bound controls are notified while this runs. Values that
// cannot be understood leave the setting as it was and add a sentence to the result. entry may be
// null; otherwise it tells where the password was found.
QStringList LoadSettings(clsINI &ini, Settings &settings, PasswordEntry *entry)
{
    QStringList problems;
    {
        ModeGuard guard(ini);
        clsINI::Batch batch(ini);

        ini.setEncrypted(true);
        // The larger or smaller limit holds for the password entry alone; the default returns
        // before the plain values are read.
        ini.setReadLimit(PasswordReadLimit);
        // The marker is looked for in the raw text, before the entry goes through deciphering, and
        // it wins over the other two outcomes below.
        const bool marker = ini.StoredText(MainSection, PasswordKey) == KeyringMarker;
        const QString stored = ini.GetKeyValue(MainSection, PasswordKey, QString());
        ini.setReadLimit(clsINI::DefaultReadLimit);
        ini.setEncrypted(false);
        // Setting the password also ends passwordPending(), so a caller that goes on to ask the
        // keyring must set the pending state after this call, not before it.
        settings.setPassword(FromInnerPasswordLayer(ini, stored));
        if (entry) {
            *entry = marker             ? PasswordEntry::Keyring
                     : stored.isEmpty() ? PasswordEntry::None
                                        : PasswordEntry::Enciphered;
        }

        settings.setUserName(ini.GetKeyValue(MainSection, UserNameKey, QString()));
        // Ties each key to its setter and to the text assumed when the key is absent. AskRouter
        // starts checked, the others cleared, as the fields of Settings do.
        struct CheckBox
        {
            const char *key;
            void (Settings::*set)(int);
            const char *absent;
        };
        const CheckBox boxes[] = {{"Firewall", &Settings::setFirewall, "0"},
                                  {"MinStart", &Settings::setMinStart, "0"},
                                  {"LogStatus", &Settings::setLogStatus, "0"},
                                  {"AskRouter", &Settings::setAskRouter, "1"}};
        for (const CheckBox &box : boxes) {
            const QString key = QLatin1String(box.key);
            const QString text = ini.GetKeyValue(MainSection, key, QLatin1String(box.absent));
            int value = 0;
            if (ParseCheckState(text, value)) {
                (settings.*box.set)(value);
            } else {
                problems << Error("LoadSettings", 380,
                                  QStringLiteral("The stored value '%1' of %2 is not 0, 1 or 2; "
                                                 "the setting was left as it was.")
                                      .arg(text.left(40), key));
            }
        }
        settings.setUpdateInterval(
            ini.GetKeyValue(MainSection, QStringLiteral("UpdateInterval"), QStringLiteral("5")));
        // An absent key counts as keyring. A present but unknown word is reported instead of being
        // taken for either choice.
        const QString choice = ini.GetKeyValue(MainSection, PasswordStoreKey, KeyringChoice);
        if (choice.compare(KeyringChoice, Qt::CaseInsensitive) == 0) {
            settings.setKeyring(1);
        } else if (choice.compare(FileChoice, Qt::CaseInsensitive) == 0) {
            settings.setKeyring(0);
        } else {
            problems << Error("LoadSettings", 380,
                              QStringLiteral("The stored value '%1' of PasswordStore is neither "
                                             "keyring nor file; the setting was left as it was.")
                                  .arg(choice.left(40)));
        }
    }
    // Takes the store's own errors first and then adds the sentences about values, after the block
    // has ended the batch and restored the mode.
    return ini.takeErrors() + problems;
}

namespace {

// Writes the settings record; with stored, only the values that differ from it.
QStringList WriteSettings(clsINI &ini, const Settings &settings, const Settings *stored,
                          bool withPassword)
{
    {
        ModeGuard guard(ini);
        clsINI::Batch batch(ini);
        // The password goes first because SavePassword() leaves the store in Encrypted mode; the
        // switch below makes the remaining values plain. With withPassword false the password
        // entry is not touched at all.
        if (withPassword && (!stored || stored->password() != settings.password()))
            SavePassword(ini, settings.password());
        ini.setEncrypted(false);

        // Without a stored record every value is written. With one, a value equal to the stored
        // one is skipped, so its line in the file stays as it is.
        auto save = [&](const QString &key, const QString &value, const QString &before) {
            if (!stored || value != before)
                ini.SaveKeyValue(MainSection, key, value);
        };
        // When stored is null, old is just the settings themselves, so that the calls below have
        // something to read; save() then ignores the comparison.
        const Settings &old = stored ? *stored : settings;
        save(UserNameKey, settings.userName(), old.userName());
        save(QStringLiteral("Firewall"), QString::number(settings.firewall()),
             QString::number(old.firewall()));
        save(QStringLiteral("MinStart"), QString::number(settings.minStart()),
             QString::number(old.minStart()));
        save(QStringLiteral("LogStatus"), QString::number(settings.logStatus()),
             QString::number(old.logStatus()));
        save(QStringLiteral("AskRouter"), QString::number(settings.askRouter()),
             QString::number(old.askRouter()));
        save(QStringLiteral("UpdateInterval"), settings.updateInterval(), old.updateInterval());
        // Compares the words and not the numbers: going from 0 to 2 writes nothing, since both
        // stand for file.
        save(PasswordStoreKey, PasswordStoreText(settings), PasswordStoreText(old));
    }
    return ini.takeErrors();
}

} // namespace

QStringList SaveSettings(clsINI &ini, const Settings &settings, bool withPassword)
{
    return WriteSettings(ini, settings, nullptr, withPassword);
}

QStringList SaveChangedSettings(clsINI &ini, const Settings &settings, bool withPassword)
{
    // Compares with what the file holds now and not with what was loaded earlier, so a change made
    // to the file in the meantime is overwritten only where it differs from settings.
    Settings stored;
    // A damaged value loads as the setting's default and is left alone unless changed.
    const QStringList problems = LoadSettings(ini, stored);
    Q_UNUSED(problems)
    return WriteSettings(ini, settings, &stored, withPassword);
}

QStringList SavePasswordEntry(clsINI &ini, const QString &password)
{
    {
        ModeGuard guard(ini);
        SavePassword(ini, password);
    }
    return ini.takeErrors();
}

// Replaces an enciphered password in [Main], if there is one, because the marker goes under the
// same key.
QStringList SaveKeyringMarker(clsINI &ini)
{
    return WriteInMode(ini, true,
                       [&] { ini.SaveStoredText(MainSection, PasswordKey, KeyringMarker); });
}

// The counterpart of the [Main] password for another section. *password is set only for an
// enciphered entry; for None and Keyring it keeps what it held, so callers must look at the result
// first.
PasswordEntry LoadSectionPassword(clsINI &ini, const QString &section, QString *password)
{
    ModeGuard guard(ini);
    ini.setEncrypted(false);
    const QString text = ini.StoredText(section, PasswordKey);
    if (text == KeyringMarker || text.isEmpty())
        return text.isEmpty() ? PasswordEntry::None : PasswordEntry::Keyring;
    ini.setReadLimit(PasswordReadLimit);
    const QString stored = ini.GetKeyValue(section, PasswordKey, QString());
    // The store is in plain mode here, so the outer layer is taken off explicitly with
    // DecipherValue() before the inner one. This mirrors the order in SaveSectionPassword().
    if (password)
        *password = FromInnerPasswordLayer(ini, ini.DecipherValue(PasswordKey, stored));
    return PasswordEntry::Enciphered;
}

QStringList SaveSectionPassword(clsINI &ini, const QString &section, const QString &password)
{
    return WriteInMode(ini, false, [&] {
        // Inner layer first, then the outer one by EncipherValue(). The mode stays plain, so
        // SaveKeyValue() does not add a layer of its own.
        ini.SaveKeyValue(section, PasswordKey,
                         ini.EncipherValue(PasswordKey, InnerPasswordLayer(ini, password)));
    });
}

QStringList SaveSectionKeyringMarker(clsINI &ini, const QString &section)
{
    return WriteInMode(ini, false,
                       [&] { ini.SaveStoredText(section, PasswordKey, KeyringMarker); });
}

QStringList RemoveSectionPassword(clsINI &ini, const QString &section)
{
    return WriteInMode(ini, false, [&] { ini.DeleteKey(section, PasswordKey); });
}

QStringList SaveUserName(clsINI &ini, const QString &userName)
{
    return WriteInMode(ini, false, [&] { ini.SaveKeyValue(MainSection, UserNameKey, userName); });
}

// Rewrites the whole section from the list, host states included. To update entries that are
// already in the file, SaveDomainEnabled() and SaveDomainOutcomes() change single keys instead.
QStringList SaveDomainList(clsINI &ini, const DomainList &list)
{
    {
        ModeGuard guard(ini);
        clsINI::Batch batch(ini);
        ini.setEncrypted(false);
        // Without this, a list cut from five entries to three would leave the keys of 4 and 5
        // behind.
        ini.DeleteSection(DomainsSection);
        ini.SaveKeyValue(DomainsSection, QStringLiteral("Count"), QString::number(list.count()));
        for (int row = 0; row < list.count(); ++row) {
            const DomainEntry &entry = list.at(row);
            // Rows count from 0, stored entries from 1 without a gap, which is what StoredCount()
            // relies on when the count is damaged.
            const int n = row + 1;
            ini.SaveKeyValue(DomainsSection, EntryKey(n, "Domain"), entry.domain);
            ini.SaveKeyValue(DomainsSection, EntryKey(n, "UpdateURL"), entry.updateUrl);
            ini.SaveKeyValue(DomainsSection, EntryKey(n, "CurrentIP"), entry.currentIp);
            ini.SaveKeyValue(DomainsSection, EntryKey(n, "Enabled"),
                             entry.enabled ? QStringLiteral("True") : QStringLiteral("False"));
            SaveHostState(ini, n, entry.state);
        }
    }
    return ini.takeErrors();
}

QStringList LoadDomainList(clsINI &ini, DomainList &list)
{
    QStringList problems;
    {
        ModeGuard guard(ini);
        clsINI::Batch batch(ini);
        ini.setEncrypted(false);
        // The list is emptied before anything is read, so after a damaged or empty section it
        // holds just what could be loaded.
        list.clear();

        const QSet<int> present = PresentEntries(ini);
        const int count = StoredCount(ini, present, &problems);

        int missing = 0;
        for (int n = 1; n <= count; ++n) {
            // A number without any of its entry keys is counted, not loaded. With a count of 5 and
            // entries 1, 2 and 4, three are read and missing ends at 2, reported once after the
            // loop.
            if (!present.contains(n)) {
                ++missing;
                continue;
            }
            DomainEntry entry;
            entry.domain = ini.GetKeyValue(DomainsSection, EntryKey(n, "Domain"), QString());
            entry.updateUrl = ini.GetKeyValue(DomainsSection, EntryKey(n, "UpdateURL"), QString());
            entry.currentIp = ini.GetKeyValue(DomainsSection, EntryKey(n, "CurrentIP"), QString());
            // An absent Enabled key gives '1', so the entry loads as checked without a complaint.
            const QString enabled =
                ini.GetKeyValue(DomainsSection, EntryKey(n, "Enabled"), QStringLiteral("1"));
            entry.state = LoadHostState(ini, n, entry.domain, problems);
            // A host still not updated says so from the start.
            if (entry.state.notUpdated())
                entry.status = HostStatusText(entry.state.outcome);
            if (!ParseEnabled(enabled, entry.enabled)) {
                // ParseEnabled() set nothing, so the value is chosen here, before the entry is
                // appended.
                entry.enabled = true;
                problems << Error("LoadDomainList", 13,
                                  QStringLiteral("Entry %1 ('%2') has the Enabled value '%3', "
                                                 "which is neither True, False nor a number; "
                                                 "it was loaded as checked.")
                                      .arg(n)
                                      .arg(entry.domain, enabled.left(40)));
            }
            // The list refuses an entry whose update URL it already has, so the first of two stays
            // and the later one is reported.
            if (!list.append(entry)) {
                problems << Error("LoadDomainList", 35602,
                                  QStringLiteral("Entry %1 ('%2') repeats the update URL of an "
                                                 "earlier entry and was left out.")
                                      .arg(n)
                                      .arg(entry.domain));
            }
        }
        if (missing > 0) {
            problems << Error("LoadDomainList", 9,
                              QStringLiteral("%1 of the %2 domain entries named by the count are "
                                             "missing.")
                                  .arg(missing)
                                  .arg(count));
        }
    }
    return ini.takeErrors() + problems;
}

// Writes both parts of the account in one batch: the password in Encrypted mode, then the user
// name in plain mode.
QStringList SaveAccount(clsINI &ini, const QString &userName, const QString &password)
{
    {
        ModeGuard guard(ini);
        clsINI::Batch batch(ini);
        SavePassword(ini, password);
        ini.setEncrypted(false);
        ini.SaveKeyValue(MainSection, UserNameKey, userName);
    }
    return ini.takeErrors();
}

QStringList SaveDomainEnabled(clsINI &ini, const QStringList &hosts, bool enabled,
                              QVector<HostMark> &marks)
{
    // One mark for each host, in the same order. A host that ends with an empty storedName was not
    // found; changed tells whether an entry of it was rewritten.
    marks = QVector<HostMark>(hosts.size());
    {
        ModeGuard guard(ini);
        clsINI::Batch batch(ini);
        ini.setEncrypted(false);
        // Every entry first, so that a host without one leaves the whole file alone.
        QVector<std::pair<int, qsizetype>> entries; // entry number, index into hosts
        // Names are compared without regard to case. Several entries can share one host: each is
        // collected for the change, while storedName keeps the spelling of the first.
        ForEachStoredEntry(ini, [&](int n) {
            const QString name = ini.GetKeyValue(DomainsSection, EntryKey(n, "Domain"), QString());
            for (qsizetype i = 0; i < hosts.size(); ++i) {
                if (name.compare(hosts.at(i), Qt::CaseInsensitive) != 0)
                    continue;
                if (marks[i].storedName.isEmpty())
                    marks[i].storedName = name;
                entries.append({n, i});
            }
        });
        // Nothing has been written up to this point, so one unknown host returns with the other
        // hosts unchanged too; the caller finds out which from the marks.
        for (const HostMark &mark : marks) {
            if (mark.storedName.isEmpty())
                return ini.takeErrors();
        }
        for (const auto &[n, i] : entries) {
            bool stored = true;
            const QString text =
                ini.GetKeyValue(DomainsSection, EntryKey(n, "Enabled"), QStringLiteral("1"));
            // An entry that already means the wanted value is left alone: a stored '1' stays when
            // enabling. A value that cannot be parsed is rewritten either way.
            if (ParseEnabled(text, stored) && stored == enabled)
                continue;
            marks[i].changed = true;
            ini.SaveKeyValue(DomainsSection, EntryKey(n, "Enabled"),
                             enabled ? QStringLiteral("True") : QStringLiteral("False"));
            // Checked again, a refused host is tried at the next run, and its wait starts
            // over.
            if (enabled &&
                !ini.GetKeyValue(DomainsSection, EntryKey(n, "NextAttempt"), QString()).isEmpty()) {
                ini.SaveKeyValue(DomainsSection, EntryKey(n, "NextAttempt"), QString());
                ini.SaveKeyValue(DomainsSection, EntryKey(n, "RetryMinutes"), QStringLiteral("0"));
            }
        }
    }
    return ini.takeErrors();
}

// Brings addresses and last-attempt states into the file without adding, removing or renumbering
// entries.
QStringList SaveDomainOutcomes(clsINI &ini, const DomainList &list)
{
    {
        ModeGuard guard(ini);
        clsINI::Batch batch(ini);
        ini.setEncrypted(false);
        ForEachStoredEntry(ini, [&](int n) {
            // Entries are matched by update URL and not by number, so a different order in the
            // file does no harm. One that the list does not have keeps its stored values.
            const int row = list.indexOfKey(
                ini.GetKeyValue(DomainsSection, EntryKey(n, "UpdateURL"), QString()));
            if (row < 0)
                return;
            const QString key = EntryKey(n, "CurrentIP");
            const QString &address = list.at(row).currentIp;
            // The address is written only when it differs, while the state below is handed over
            // for each matched entry.
            if (ini.GetKeyValue(DomainsSection, key, QString()) != address)
                ini.SaveKeyValue(DomainsSection, key, address);
            SaveHostState(ini, n, list.at(row).state);
        });
    }
    return ini.takeErrors();
}
