#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace corvanell {

class LocalStorageService;

// The records deleted on this device whose delete has not reached the
// user's hosted rows yet: the backend was down or refused it, or the app
// ended before it was answered. Kept in the preferences under a per-user key
// (declared by the kind that uses it), so a restart keeps them. The
// bootstrap's push sends them again, and the merge from the cloud skips
// them until their delete lands, so a record the user deleted does not come
// back with the next merge. Each entry names the user who deleted it, and
// only that user's entries count.
class PendingCloudDeletes {
public:
    PendingCloudDeletes(LocalStorageService &storage, QString key);

    void add(const QString &userId, const QString &id);
    void drop(const QString &userId, const QString &id);
    bool contains(const QString &userId, const QString &id) const;
    // The user's pending ids, oldest delete first.
    QStringList ids(const QString &userId) const;

private:
    struct Entry {
        QString user;
        QString id;
    };
    QList<Entry> load() const;
    void save(const QList<Entry> &entries);

    LocalStorageService &m_storage;
    QString m_key;
};

} // namespace corvanell
