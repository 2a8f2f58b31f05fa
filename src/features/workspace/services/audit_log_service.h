#pragma once

#include "core/storage/stored_keys.h"
#include "core/auth/user_profile.h"
#include "core/di/container.h"
#include "core/storage/json_store.h"
#include "core/utils/clock.h"
#include "features/workspace/models/audit_log_entry.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace corvanell {

// The workspace's one audit log: newest first, at most 500 entries, kept in
// the JSON store and published on `entryLogged` as each entry is made. Reads
// the store once, at construction; afterwards the in-memory list is the truth
// and each new entry writes it back whole.
class AuditLogService : public QObject {
    Q_OBJECT
public:
    static inline const QString kStorageKey = declareUserKey(QStringLiteral("notifier.audit_log.v1"));
    static inline const QString kSeededFlag = QStringLiteral("notifier.audit_log.seeded.v1");
    static constexpr int kCapacity = 500;

    AuditLogService(JsonStore &store, const Clock &clock, std::function<UserProfile()> currentUser,
                    QObject *parent = nullptr);

    // Records an entry by the current user and returns at once; the save is
    // not waited for. Does nothing once disposed.
    void log(const QString &action, const QString &target, AuditSeverity severity = AuditSeverity::info,
             const QMap<QString, QString> &metadata = {});

    // A copy of the list, newest first.
    QList<AuditLogEntry> entries() const { return m_entries; }

    // Ends publishing; no entry is logged afterwards.
    void dispose();

Q_SIGNALS:
    // Each new entry, in the order they are logged; a listener gets only the
    // entries logged after it connected.
    void entryLogged(const corvanell::AuditLogEntry &entry);

private:
    static QList<AuditLogEntry> seedEntries(const QDateTime &now);

    JsonStore &m_store;
    const Clock &m_clock;
    std::function<UserProfile()> m_currentUser;
    QList<AuditLogEntry> m_entries;
    bool m_disposed = false;
};

// The latest logged entry (nothing before the first one after creation).
class AuditLogStream : public QObject {
    Q_OBJECT
public:
    explicit AuditLogStream(AuditLogService &service, QObject *parent = nullptr);
    const std::optional<AuditLogEntry> &latest() const { return m_latest; }

Q_SIGNALS:
    void entryLogged(const corvanell::AuditLogEntry &entry);

private:
    std::optional<AuditLogEntry> m_latest;
};

// The log's entries for screens, recomputed after every new entry.
class AuditLogEntries : public QObject {
    Q_OBJECT
public:
    AuditLogEntries(AuditLogService &service, AuditLogStream &stream, QObject *parent = nullptr);
    const QList<AuditLogEntry> &entries() const { return m_entries; }

Q_SIGNALS:
    void changed();

private:
    QList<AuditLogEntry> m_entries;
};

extern const Provider<AuditLogService> auditLogServiceProvider;
extern const Provider<AuditLogStream> auditLogStreamProvider;
extern const Provider<AuditLogEntries> auditLogEntriesProvider;

} // namespace corvanell
