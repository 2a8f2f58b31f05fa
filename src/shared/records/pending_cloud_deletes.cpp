#include "shared/records/pending_cloud_deletes.h"

#include "core/storage/local_storage_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace corvanell {

PendingCloudDeletes::PendingCloudDeletes(LocalStorageService &storage, QString key)
    : m_storage(storage), m_key(std::move(key)) {}

void PendingCloudDeletes::add(const QString &userId, const QString &id) {
    if (contains(userId, id)) return;
    auto entries = load();
    entries.append({userId, id});
    save(entries);
}

void PendingCloudDeletes::drop(const QString &userId, const QString &id) {
    auto entries = load();
    const auto removed = entries.removeIf([&](const Entry &e) { return e.user == userId && e.id == id; });
    if (removed > 0) save(entries);
}

bool PendingCloudDeletes::contains(const QString &userId, const QString &id) const {
    const auto entries = load();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Entry &e) { return e.user == userId && e.id == id; });
}

QStringList PendingCloudDeletes::ids(const QString &userId) const {
    QStringList out;
    for (const auto &e : load())
        if (e.user == userId) out.append(e.id);
    return out;
}

QList<PendingCloudDeletes::Entry> PendingCloudDeletes::load() const {
    QList<Entry> out;
    const auto text = m_storage.getString(m_key);
    if (!text || text->isEmpty()) return out;
    // Anything unreadable counts as no entry: the worst case is a record
    // that comes back with the next merge, as it did before it was tracked.
    const QJsonArray array = QJsonDocument::fromJson(text->toUtf8()).array();
    for (const auto &value : array) {
        const QJsonObject o = value.toObject();
        const QString user = o.value(QStringLiteral("user")).toString();
        const QString id = o.value(QStringLiteral("id")).toString();
        if (!user.isEmpty() && !id.isEmpty()) out.append({user, id});
    }
    return out;
}

void PendingCloudDeletes::save(const QList<Entry> &entries) {
    QJsonArray array;
    for (const auto &e : entries) array.append(QJsonObject{{QStringLiteral("user"), e.user}, {QStringLiteral("id"), e.id}});
    // Held at once for every read; the file is written on the store's own thread.
    m_storage.setStringInBackground(m_key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

} // namespace corvanell
