/*
 * Serves rows of named values to QML, translating between numeric roles and the keys of each row.
 * New rows are either announced as changed data or as a full reset, depending on whether the count
 * stays the same.
 */
#include "features/home/viewmodels/dashboard_list_model.h"

namespace corvanell {

DashboardListModel::DashboardListModel(QList<QByteArray> roles, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)) {}

void DashboardListModel::setRows(QList<QVariantMap> rows) {
    if (rows == m_rows) return;
    // Two empty lists are equal and have already returned, so there is a last row to name in the
    // signal.
    if (rows.size() == m_rows.size()) {
        m_rows = std::move(rows);
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    Q_EMIT countChanged();
}

QVariant DashboardListModel::get(int row, const QString &role) const {
    if (row < 0 || row >= m_rows.size()) return {};
    return m_rows[row].value(role);
}

int DashboardListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant DashboardListModel::data(const QModelIndex &index, int role) const {
    // Reverses the numbering of roleNames, where the first name has Qt::UserRole + 1; both must
    // change together.
    const int r = role - Qt::UserRole - 1;
    if (!index.isValid() || index.row() >= m_rows.size() || r < 0 || r >= m_roles.size()) return {};
    return m_rows[index.row()].value(QString::fromLatin1(m_roles[r]));
}

QHash<int, QByteArray> DashboardListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i) names.insert(Qt::UserRole + 1 + i, m_roles[i]);
    return names;
}

} // namespace corvanell
