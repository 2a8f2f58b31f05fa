#pragma once

#include "core/storage/local_storage_service.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace corvanell {

// A list of JSON objects kept under one key of the local storage; the group,
// team and organisation repositories are each one of these.
class StoredRecordRepository {
public:
    StoredRecordRepository(LocalStorageService &storage, QString key) : m_storage(storage), m_key(std::move(key)) {}
    virtual ~StoredRecordRepository() = default;

    // Throws when the stored list cannot be read.
    virtual QCoro::Task<QList<QJsonObject>> getAll();

private:
    LocalStorageService &m_storage;
    QString m_key;
};

} // namespace corvanell
