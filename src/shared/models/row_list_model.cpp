/*
 * Relays row changes as `countChanged` and reads rows by role name, for script code and for models
 * whose rows are maps. `get` goes through the virtual `roleNames` and `data`, so it serves each
 * typed model unchanged.
 */
#include "shared/models/row_list_model.h"

namespace corvanell {

RowListModelBase::RowListModelBase(QObject *parent) : QAbstractListModel(parent) {
    // Moves and `dataChanged` leave the count alone and are not connected; a reset signals even
    // when the new list is equally long.
    connect(this, &QAbstractItemModel::rowsInserted, this, &RowListModelBase::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &RowListModelBase::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &RowListModelBase::countChanged);
}

QVariantMap RowListModelBase::get(int row) const {
    QVariantMap out;
    if (row < 0 || row >= rowCount()) return out;
    const QModelIndex i = index(row);
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.begin(); it != names.end(); ++it) out.insert(QString::fromUtf8(it.value()), data(i, it.key()));
    return out;
}

QList<MapListModel::Role> mapRoles(const QList<QByteArray> &names) {
    QList<MapListModel::Role> roles;
    for (const QByteArray &name : names) {
        const QString key = QString::fromUtf8(name);
        roles.append({name, [key](const QVariantMap &row) { return row.value(key); }});
    }
    return roles;
}

// Rows lacking `name` yield an empty text, so `sync` treats them as copies of one identity.
MapListModel::Key mapKey(const QString &name) {
    return [name](const QVariantMap &row) { return row.value(name).toString(); };
}

} // namespace corvanell
