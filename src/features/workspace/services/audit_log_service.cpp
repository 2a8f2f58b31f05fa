/*
 * Records audit entries, keeps them newest first and passes them on to listeners. An entry made by
 * log() goes to the front of the service's list, is emitted by the service, re-emitted by
 * AuditLogStream, and makes AuditLogEntries copy the list again. That last step reads from the
 * service, so the list has to be updated before the signal goes out. The providers build the three
 * objects along the same chain.
 */
#include "features/workspace/services/audit_log_service.h"

#include "core/utils/detach.h"
#include "features/workspace/repositories/workspace_repository.h"
#include "features/workspace/services/current_user.h"

#include <QUuid>

namespace corvanell {

namespace {
constexpr qint64 kAuditHourMs = 3'600'000;
constexpr qint64 kAuditDayMs = 24 * kAuditHourMs;

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

AuditLogEntry seedEntry(const char *actorId, const char *actorName, const char *action, QString target,
                   AuditSeverity severity, QDateTime when) {
    AuditLogEntry e;
    e.id = newId();
    e.actorUserId = QString::fromUtf8(actorId);
    e.actorName = QString::fromUtf8(actorName);
    e.action = QString::fromUtf8(action);
    e.target = std::move(target);
    e.severity = severity;
    e.timestamp = std::move(when);
    return e;
}
} // namespace

// The service gets a function, not a profile: the current user is looked up at each log() call and
// not when the service is created.
const Provider<AuditLogService> auditLogServiceProvider{"auditLogService", perUser, [](Ref &ref) {
    Container &container = ref.container();
    auto service = std::make_unique<AuditLogService>(ref.read(jsonStoreProvider), ref.read(clockProvider),
                                                     [&container] { return container.read(currentUserProvider); });
    // The guarded pointer turns null once the service is destroyed, so the callback is harmless
    // whichever of the two comes first.
    QPointer<AuditLogService> raw(service.get());
    ref.onDispose([raw] {
        if (raw) raw->dispose();
    });
    return service;
}};

const Provider<AuditLogStream> auditLogStreamProvider{"auditLogStream", perUser, [](Ref &ref) {
    return std::make_unique<AuditLogStream>(ref.read(auditLogServiceProvider));
}};

const Provider<AuditLogEntries> auditLogEntriesProvider{"auditLogEntries", perUser, [](Ref &ref) {
    return std::make_unique<AuditLogEntries>(ref.read(auditLogServiceProvider), ref.watch(auditLogStreamProvider));
}};

AuditLogService::AuditLogService(JsonStore &store, const Clock &clock, std::function<UserProfile()> currentUser,
                                 QObject *parent)
    : QObject(parent), m_store(store), m_clock(clock), m_currentUser(std::move(currentUser)) {
    m_entries = m_store.loadList(kStorageKey, &AuditLogEntry::fromJson);
    // The flag tells a new store from a log that was seeded before and is now empty; the latter
    // stays empty.
    if (m_entries.isEmpty() && !m_store.hasFlag(kSeededFlag)) {
        m_entries = seedEntries(m_clock.now());
        detach(m_store.saveList(kStorageKey, m_entries, &AuditLogEntry::toJson), "AuditLog");
        detach(m_store.setFlag(kSeededFlag), "AuditLog");
    }
}

// Listed from 2 hours to 3 days ago, the newest-first order that log() keeps up by prepending.
QList<AuditLogEntry> AuditLogService::seedEntries(const QDateTime &now) {
    return {
        seedEntry("user-admin-sample", "Noor Beckett", "member.invite", kSeededViewerEmail, AuditSeverity::info,
             now.addMSecs(-2 * kAuditHourMs)),
        seedEntry("user-demo-owner", "Demo Owner", "policy.update", QStringLiteral("Data retention: 365 days"),
             AuditSeverity::warn, now.addMSecs(-kAuditDayMs)),
        seedEntry("user-demo-owner", "Demo Owner", "workspace.deployment_mode", QStringLiteral("Cloud"),
             AuditSeverity::info, now.addMSecs(-3 * kAuditDayMs)),
    };
}

void AuditLogService::log(const QString &action, const QString &target, AuditSeverity severity,
                          const QMap<QString, QString> &metadata) {
    if (m_disposed) return;
    UserProfile user;
    try {
        user = m_currentUser();
    } catch (...) {
        return;  // the app's state is gone (its container was disposed): nothing to log
    }
    AuditLogEntry entry;
    entry.id = newId();
    // The id is the fixed local owner's, the one the seeded member row carries too; only the name
    // comes from the profile.
    entry.actorUserId = kDemoOwnerUserId;
    entry.actorName = user.name;
    entry.action = action;
    entry.target = target;
    entry.severity = severity;
    entry.metadata = metadata;
    entry.timestamp = m_clock.now();
    entry.ipAddress = kAuditNoAddress;
    m_entries.prepend(entry);
    // Each call adds one entry, so dropping one is enough: with 500 present, the prepend makes 501
    // and the oldest goes.
    if (m_entries.size() > kCapacity) m_entries.removeLast();
    Q_EMIT entryLogged(entry);
    detach(m_store.saveList(kStorageKey, m_entries, &AuditLogEntry::toJson), "AuditLog");
}

void AuditLogService::dispose() { m_disposed = true; }

AuditLogStream::AuditLogStream(AuditLogService &service, QObject *parent) : QObject(parent) {
    connect(&service, &AuditLogService::entryLogged, this, [this](const AuditLogEntry &entry) {
        // Stored before the signal is passed on, so a slot that reads latest() gets the entry it
        // is being told about.
        m_latest = entry;
        Q_EMIT entryLogged(entry);
    });
}

// Starts from a copy of the service's list, as the stream only reports later entries. The slot
// keeps a reference to `service`, which must therefore live as long as this object and the stream
// stay connected.
AuditLogEntries::AuditLogEntries(AuditLogService &service, AuditLogStream &stream, QObject *parent)
    : QObject(parent), m_entries(service.entries()) {
    connect(&stream, &AuditLogStream::entryLogged, this, [this, &service] {
        m_entries = service.entries();
        Q_EMIT changed();
    });
}

} // namespace corvanell
