#include "features/home/viewmodels/dashboard_list_model.h"

namespace corvanell {

DashboardListModel::DashboardListModel(const QList<QByteArray> &roles, QObject *parent)
    : MapListModel(mapRoles(roles), parent) {}

void DashboardListModel::setRows(QList<QVariantMap> next) {
    if (next == rows()) return;
    if (next.size() != size()) {
        reset(std::move(next));
        return;
    }
    for (qsizetype i = 0; i < next.size(); ++i) change(i, std::move(next[i]));
}

QVariant DashboardListModel::get(int row, const QString &role) const {
    if (row < 0 || row >= size()) return {};
    return at(row).value(role);
}

} // namespace corvanell
