#pragma once

#include "shared/models/row_list_model.h"

#include <QtQml/qqmlregistration.h>

namespace corvanell {

// A read-only list for the dashboard's views: rows of named values, one role
// per name. Setting the same rows again changes nothing; rows of the same
// count are updated in place (only the roles that differ), so delegates are
// kept.
class DashboardListModel : public MapListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit DashboardListModel(const QList<QByteArray> &roles, QObject *parent = nullptr);

    void setRows(QList<QVariantMap> rows);
    using RowListModelBase::get;
    // The value of `role` in row `row` (none out of range), for tests and scripts.
    Q_INVOKABLE QVariant get(int row, const QString &role) const;
};

} // namespace corvanell
