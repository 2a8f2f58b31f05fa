#pragma once

#include "core/storage/json_store.h"
#include "core/utils/detach.h"
#include "core/utils/logger.h"
#include "shared/records/cloud_record_sync.h"

#include <QList>
#include <QSet>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

// The operations of a store of records the user made (custom roles,
// custom personas): ids are given by the store, an update of an unknown id
// changes nothing, a delete removes every record with that id.
template <class T>
class CustomRecordRepository {
public:
    virtual ~CustomRecordRepository() = default;
    virtual QCoro::Task<QList<T>> getAll() = 0;
    virtual QCoro::Task<std::optional<T>> getById(QString id) = 0;
    // Stores a copy under a new id and returns it.
    virtual QCoro::Task<T> create(T record) = 0;
    virtual QCoro::Task<> update(T record) = 0;
    virtual QCoro::Task<> remove(QString id) = 0;
};

// How one kind of custom record is kept on the device.
template <class T>
struct LocalRecordKind {
    QString storageKey;
    std::function<T(const QJsonObject &)> fromJson;
    std::function<OrderedJson(const T &)> toJson;
    // The copy `create` stores: the record with a fresh id and whatever else
    // that kind keeps.
    std::function<T(const T &)> newStoredCopy;
};

// The records kept in the JSON store under one key, read synchronously at
// the first call (so a change made early is never overwritten by a late
// load) and rewritten whole on every change.
template <class T>
class LocalCustomRecordRepository : public CustomRecordRepository<T> {
public:
    LocalCustomRecordRepository(JsonStore &store, LocalRecordKind<T> kind) : m_store(store), m_kind(std::move(kind)) {}

    // A copy: co_return of a non-const lvalue would move the cached list out.
    QCoro::Task<QList<T>> getAll() override { co_return QList<T>(records()); }

    QCoro::Task<std::optional<T>> getById(QString id) override {
        for (const auto &r : records())
            if (r.id == id) co_return r;
        co_return std::nullopt;
    }

    QCoro::Task<T> create(T record) override {
        T stored = m_kind.newStoredCopy(record);
        records().append(stored);
        co_await save();
        co_return stored;
    }

    QCoro::Task<> update(T record) override {
        auto &list = records();
        const auto it = std::find_if(list.begin(), list.end(), [&](const T &r) { return r.id == record.id; });
        if (it == list.end()) co_return;
        *it = std::move(record);
        co_await save();
    }

    // Saves even when nothing matched.
    QCoro::Task<> remove(QString id) override {
        records().removeIf([&](const T &r) { return r.id == id; });
        co_await save();
    }

    // Replaces the record with the same id, or appends it as given (the
    // merge from the cloud).
    QCoro::Task<> upsertWithId(T record) {
        auto &list = records();
        const auto it = std::find_if(list.begin(), list.end(), [&](const T &r) { return r.id == record.id; });
        if (it == list.end())
            list.append(std::move(record));
        else
            *it = std::move(record);
        co_await save();
    }

    // The same for many records, saved once.
    QCoro::Task<> upsertAllWithId(QList<T> incoming) {
        if (incoming.isEmpty()) co_return;
        auto &list = records();
        for (auto &record : incoming) {
            const auto it = std::find_if(list.begin(), list.end(), [&](const T &r) { return r.id == record.id; });
            if (it == list.end())
                list.append(std::move(record));
            else
                *it = std::move(record);
        }
        co_await save();
    }

private:
    QList<T> &records() {
        if (!m_records) m_records = m_store.loadList(m_kind.storageKey, m_kind.fromJson);
        return *m_records;
    }
    QCoro::Task<> save() { co_await m_store.saveList(m_kind.storageKey, records(), m_kind.toJson); }

    JsonStore &m_store;
    LocalRecordKind<T> m_kind;
    std::optional<QList<T>> m_records;
};

// The store every caller gets: the local one first, each change then sent to
// the user's hosted rows without waiting; the session bootstrap pushes every
// local record and merges the cloud's (the cloud wins per id, local-only
// records stay). `noun` names the records in the merge line ("custom personas").
// A delete that has not reached the cloud yet is kept in `pendingDeletes`:
// the push sends it again first, and the merge does not bring the record back.
template <class T>
class CloudSyncingCustomRecordRepository : public CustomRecordRepository<T> {
public:
    CloudSyncingCustomRecordRepository(std::unique_ptr<LocalCustomRecordRepository<T>> local,
                                       std::shared_ptr<CloudRecordSync<T>> sync, const AppLogger &log, QString noun,
                                       std::shared_ptr<PendingCloudDeletes> pendingDeletes)
        : m_local(std::move(local)), m_sync(std::move(sync)), m_log(log), m_noun(std::move(noun)),
          m_writes(std::make_shared<OrderedCloudWrites<T>>(m_sync, log)) {
        m_writes->trackDeletes(std::move(pendingDeletes));
    }

    QCoro::Task<QList<T>> getAll() override { return m_local->getAll(); }
    QCoro::Task<std::optional<T>> getById(QString id) override { return m_local->getById(std::move(id)); }

    QCoro::Task<T> create(T record) override {
        auto writes = m_writes;
        T stored = co_await m_local->create(std::move(record));
        writes->upsert(stored);
        co_return stored;
    }

    // The upload is sent even when no local record had that id.
    QCoro::Task<> update(T record) override {
        auto writes = m_writes;
        co_await m_local->update(record);
        writes->upsert(std::move(record));
    }

    QCoro::Task<> remove(QString id) override {
        auto writes = m_writes;
        co_await m_local->remove(id);
        writes->remove(std::move(id));
    }

    QCoro::Task<> pushAllLocal() {
        auto sync = m_sync;
        auto writes = m_writes;
        const AppLogger &log = m_log;
        if (!sync->isAvailable()) co_return;
        co_await writes->resendPendingDeletes();
        QList<T> records = co_await m_local->getAll();
        co_await pushEachRecord(sync, std::move(records), log);
    }

    QCoro::Task<> hydrateFromCloud() {
        auto sync = m_sync;
        auto writes = m_writes;
        const AppLogger &log = m_log;
        const QString noun = m_noun;
        if (!sync->isAvailable()) co_return;
        const auto fetched = co_await sync->fetchAll();
        if (!fetched) {
            log.info(QStringLiteral("hydrate skipped — cloud fetch failed."));
            co_return;
        }
        const QList<T> cloud = writes->withoutPendingDeletes(*fetched);
        const QList<T> before = co_await m_local->getAll();
        co_await m_local->upsertAllWithId(cloud);
        log.info(hydrateSummary(noun, before, cloud));
    }

    LocalCustomRecordRepository<T> &local() { return *m_local; }
    // Cloud writes asked for and not yet answered.
    int pendingCloudWrites() const { return m_writes->pending(); }

private:
    std::unique_ptr<LocalCustomRecordRepository<T>> m_local;
    std::shared_ptr<CloudRecordSync<T>> m_sync;
    const AppLogger &m_log;
    QString m_noun;
    std::shared_ptr<OrderedCloudWrites<T>> m_writes;
};

} // namespace corvanell
