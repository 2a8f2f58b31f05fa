#pragma once

#include "core/auth/supabase_auth_service.h"
#include "core/backend/supabase_client.h"
#include "core/utils/keyed_serial_queue.h"
#include "core/utils/logger.h"
#include "core/utils/ordered_json.h"
#include "shared/records/pending_cloud_deletes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// How one kind of record is mirrored to its hosted table.
template <class T>
struct CloudTableKind {
    QString table;       // "agents"
    QString kind;        // "agent": "skipped malformed agent row: ..."
    QString nameColumn;  // the row's readable column: "name", "display_name"; none when empty
    std::function<QString(const T &)> id;
    std::function<QString(const T &)> displayName;
    std::function<T(const QJsonObject &)> fromJson;
    std::function<OrderedJson(const T &)> toJson;
    QString idColumn = QStringLiteral("id");             // the record's key beside `user_id`
    QString orderColumn = QStringLiteral("created_at");  // fetched newest first; in no order when empty
};

// The mirror of one kind of record in the signed-in user's rows of a hosted
// table: one row per record of `user_id`, the key (`id` unless the kind names
// another column), the readable name (when the kind has one) and the
// record's JSON as `payload`. Nothing throws: a failure is logged and comes
// back as nothing or false; with nobody signed in every call gives nothing or
// false without a line. Ids travel only as filter values and row fields,
// which the backend client encodes, never inside a query's text.
template <class T>
class CloudRecordSync {
public:
    CloudRecordSync(std::shared_ptr<SupabaseAuthService> auth, CloudTableKind<T> kind, const AppLogger &log)
        : m_auth(std::move(auth)), m_kind(std::move(kind)), m_log(log) {}
    virtual ~CloudRecordSync() = default;

    bool isAvailable() const { return m_auth && m_auth->isAuthenticated(); }
    // The signed-in user whose rows these are; none when nobody is.
    std::optional<QString> userId() const { return signedInUserId(); }
    // The key a record's row is stored under.
    QString idOf(const T &record) const { return m_kind.id(record); }

    // The user's records, newest row first (as the kind orders them).
    virtual QCoro::Task<std::optional<QList<T>>> fetchAll() {
        const auto userId = signedInUserId();
        if (!userId) co_return std::nullopt;
        const auto auth = m_auth;  // kept alive across the request
        QJsonArray rows;
        // Arguments are built before the await: GCC 12 cannot keep a
        // QStringLiteral temporary alive across a suspension.
        QList<TableFilter> filters{{kUserIdColumn, *userId}};
        std::optional<TableOrder> order;
        if (!m_kind.orderColumn.isEmpty()) order = TableOrder{m_kind.orderColumn, true, true};
        try {
            rows = co_await auth->client().select(m_kind.table, std::move(filters), std::move(order));
        } catch (...) {  // reported as nothing fetched; the local records stand
            const QString error = currentExceptionText();
            m_log.warning(QStringLiteral("fetchAll failed: ") + error);
            m_log.error(QStringLiteral("fetchAll trace"), error);
            co_return std::nullopt;
        }
        QList<T> records;
        for (const auto &row : rows) {
            const QJsonValue payload = row.toObject().value(kPayloadColumn);
            if (!payload.isObject()) continue;
            try {
                records.append(m_kind.fromJson(payload.toObject()));
            } catch (...) {  // one bad row must not hide the others
                m_log.warning(QStringLiteral("skipped malformed %1 row: %2").arg(m_kind.kind, currentExceptionText()));
            }
        }
        co_return records;
    }

    // Writes (or replaces) the record's row; true when it was written.
    virtual QCoro::Task<bool> upsert(T record) {
        const auto userId = signedInUserId();
        if (!userId) co_return false;
        const auto auth = m_auth;
        const QString id = m_kind.id(record);
        QJsonObject row;
        row.insert(kUserIdColumn, *userId);
        row.insert(m_kind.idColumn, id);
        if (!m_kind.nameColumn.isEmpty()) row.insert(m_kind.nameColumn, m_kind.displayName(record));
        row.insert(kPayloadColumn, toQJson(m_kind.toJson(record)));
        QJsonArray rows{row};
        QStringList onConflict{kUserIdColumn, m_kind.idColumn};
        try {
            co_await auth->client().upsert(m_kind.table, std::move(rows), std::move(onConflict));
            co_return true;
        } catch (...) {  // reported as not sent (false); the local record stands
            const QString error = currentExceptionText();
            m_log.warning(QStringLiteral("upsert failed for %1: %2").arg(id, error));
            m_log.error(QStringLiteral("upsert trace"), error);
            co_return false;
        }
    }

    // Deletes the user's row of that id; true when the delete was sent.
    virtual QCoro::Task<bool> remove(QString id) {
        const auto userId = signedInUserId();
        if (!userId) co_return false;
        const auto auth = m_auth;
        QList<TableFilter> filters{{kUserIdColumn, *userId}, {m_kind.idColumn, id}};
        try {
            co_await auth->client().remove(m_kind.table, std::move(filters));
            co_return true;
        } catch (...) {  // reported as not sent (false); the local delete stands
            const QString error = currentExceptionText();
            m_log.warning(QStringLiteral("delete failed for %1: %2").arg(id, error));
            m_log.error(QStringLiteral("delete trace"), error);
            co_return false;
        }
    }

private:
    static inline const QString kUserIdColumn = QStringLiteral("user_id");
    static inline const QString kPayloadColumn = QStringLiteral("payload");

    std::optional<QString> signedInUserId() const {
        if (!isAvailable()) return std::nullopt;
        const auto user = m_auth->currentUser();
        if (!user || user->id.isEmpty()) return std::nullopt;
        return user->id;
    }

    std::shared_ptr<SupabaseAuthService> m_auth;
    CloudTableKind<T> m_kind;
    const AppLogger &m_log;
};

// A store's mirror writes, sent without the caller waiting, one at a time
// per record id and in the order they were asked for. Writes asked for while
// nobody is signed in are dropped; a refused upload logs "cloud upsert
// deferred for <id> — will retry on next mutation." (the next write of
// that record, or the session's push, sends it). With `trackDeletes`, a
// delete is remembered until it lands (PendingCloudDeletes): the store's push
// sends the ones still pending again (`resendPendingDeletes`) and its merge
// leaves them out (`withoutPendingDeletes`); a later upload of the same id
// supersedes it.
template <class T>
class OrderedCloudWrites {
public:
    OrderedCloudWrites(std::shared_ptr<CloudRecordSync<T>> sync, const AppLogger &log,
                       QString deferredLine = QStringLiteral("cloud upsert deferred for %1 \u2014 will retry on next mutation."))
        : m_sync(std::move(sync)), m_log(log), m_deferredLine(std::move(deferredLine)) {}

    void trackDeletes(std::shared_ptr<PendingCloudDeletes> pending) { m_pending = std::move(pending); }

    void upsert(T record) {
        const QString id = m_sync->idOf(record);
        if (const auto user = m_sync->userId(); user && m_pending) m_pending->drop(*user, id);
        m_queue.enqueue(id, [sync = m_sync, record = std::move(record), &log = m_log, line = m_deferredLine] {
            return sendUpsert(sync, record, log, line);
        });
    }
    void remove(QString id) {
        const auto user = m_sync->userId();
        if (user && m_pending) m_pending->add(*user, id);
        m_queue.enqueue(id, [sync = m_sync, pending = m_pending, user, id] { return sendRemove(sync, pending, user, id); });
    }

    // Sends again, one at a time, the deletes of the signed-in user that have
    // not landed yet; each that lands is forgotten.
    QCoro::Task<> resendPendingDeletes() {
        auto sync = m_sync;
        auto pending = m_pending;
        const auto user = sync->userId();
        if (!pending || !user) co_return;
        for (const QString &id : pending->ids(*user)) co_await sendRemove(sync, pending, user, id);
    }

    // The cloud's records without those whose delete has not landed yet.
    QList<T> withoutPendingDeletes(QList<T> records) const {
        const auto user = m_sync->userId();
        if (!m_pending || !user) return records;
        records.removeIf([&](const T &r) { return m_pending->contains(*user, m_sync->idOf(r)); });
        return records;
    }

    // Writes asked for and not yet answered, over every id.
    int pending() const { return m_queue.pending(); }

private:
    static QCoro::Task<> sendUpsert(std::shared_ptr<CloudRecordSync<T>> sync, T record, const AppLogger &log,
                                    QString deferredLine) {
        if (!sync->isAvailable()) co_return;
        const QString id = sync->idOf(record);
        if (!co_await sync->upsert(std::move(record))) log.warning(deferredLine.arg(id));
    }
    // Forgets the pending delete once it landed, unless the user who asked
    // for it is no longer the one signed in (their keys are gone by then).
    static QCoro::Task<> sendRemove(std::shared_ptr<CloudRecordSync<T>> sync,
                                    std::shared_ptr<PendingCloudDeletes> pending, std::optional<QString> user,
                                    QString id) {
        if (!sync->isAvailable()) co_return;
        const bool landed = co_await sync->remove(id);
        if (landed && pending && user && sync->userId() == user) pending->drop(*user, id);
    }

    std::shared_ptr<CloudRecordSync<T>> m_sync;
    const AppLogger &m_log;
    QString m_deferredLine;
    std::shared_ptr<PendingCloudDeletes> m_pending;
    KeyedSerialQueue m_queue{"CloudSync"};
};

// The bootstrap's push: upserts each record in turn, waiting for each, and
// logs "initial push: <n> succeeded, <m> failed.".
template <class Sync, class T>
QCoro::Task<> pushEachRecord(std::shared_ptr<Sync> sync, QList<T> records, const AppLogger &log) {
    int succeeded = 0;
    int failed = 0;
    for (const auto &record : records) {
        const bool ok = co_await sync->upsert(record);
        ok ? ++succeeded : ++failed;
    }
    log.info(QStringLiteral("initial push: %1 succeeded, %2 failed.").arg(succeeded).arg(failed));
}

// The line of a merge from the cloud: "hydrated <noun>: +<new> new,
// <overridden> overridden, <local> local before merge.", counting the cloud
// records whose id the device held before the merge as overridden.
template <class T>
QString hydrateSummary(const QString &noun, const QList<T> &before, const QList<T> &cloud) {
    QSet<QString> localIds;
    for (const auto &r : before) localIds.insert(r.id);
    int added = 0;
    int overridden = 0;
    for (const auto &r : cloud) localIds.contains(r.id) ? ++overridden : ++added;
    return QStringLiteral("hydrated %1: +%2 new, %3 overridden, %4 local before merge.")
        .arg(noun)
        .arg(added)
        .arg(overridden)
        .arg(before.size());
}

} // namespace corvanell
