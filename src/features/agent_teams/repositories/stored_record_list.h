#pragma once

#include "core/storage/local_storage_service.h"

#include <QJsonObject>
#include <QList>

namespace corvanell {

// The JSON objects of the list stored under `key`; empty when nothing is
// stored. Throws when the stored text is not a JSON list, so that callers
// never take unreadable data for none.
QList<QJsonObject> readStoredRecordList(LocalStorageService &storage, const QString &key);

} // namespace corvanell
