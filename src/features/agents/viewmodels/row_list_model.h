#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace corvanell {

// A list of rows for a QML view, each row a map whose keys are the roles
// given at construction. Replacing the rows with as many rows updates them in
// place (delegates and their switches stay); another count resets the model.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCountValue NOTIFY countChanged)
public:
    explicit RowListModel(QList<QByteArray> roles, QObject *parent = nullptr)
        : QAbstractListModel(parent), m_roles(std::move(roles)) {}

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int rowCountValue() const { return int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size()) return {};
        const int at = role - Qt::UserRole;
        if (at < 0 || at >= m_roles.size()) return {};
        return m_rows[index.row()].value(QString::fromLatin1(m_roles[at]));
    }
    QHash<int, QByteArray> roleNames() const override {
        QHash<int, QByteArray> out;
        for (int i = 0; i < m_roles.size(); ++i) out.insert(Qt::UserRole + i, m_roles[i]);
        return out;
    }
    // The row at `index` as a map (for tests and dialogs), empty out of range.
    Q_INVOKABLE QVariantMap get(int index) const { return m_rows.value(index); }

    void setRows(QList<QVariantMap> rows) {
        if (rows == m_rows) return;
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
    const QList<QVariantMap> &rows() const { return m_rows; }

Q_SIGNALS:
    void countChanged();

private:
    QList<QByteArray> m_roles;
    QList<QVariantMap> m_rows;
};

} // namespace corvanell
