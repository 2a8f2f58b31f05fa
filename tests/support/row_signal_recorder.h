#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QStringList>

#include <utility>

namespace corvanell::test {

// Every row signal a list model sends, in order, as short texts:
// "insert 1-2", "remove 0-0", "move 2>0" (Qt's destination row), "reset",
// "change 3 name,title" (the changed roles by name, sorted; "change 3 *" when
// the signal names none, meaning all).
class RowSignalRecorder {
public:
    explicit RowSignalRecorder(QAbstractItemModel &model) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex &, int a, int b) { events << range("insert", a, b); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex &, int a, int b) { events << range("remove", a, b); });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &m_context,
                         [this](const QModelIndex &, int a, int, const QModelIndex &, int to) {
                             events << QStringLiteral("move %1>%2").arg(a).arg(to);
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context,
                         [this] { events << QStringLiteral("reset"); });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this, &model](const QModelIndex &a, const QModelIndex &b, const QList<int> &roles) {
                             QStringList names;
                             for (int r : roles) names << QString::fromUtf8(model.roleNames().value(r));
                             names.sort();
                             const QString rows = a.row() == b.row() ? QString::number(a.row())
                                                                     : QStringLiteral("%1-%2").arg(a.row()).arg(b.row());
                             events << QStringLiteral("change %1 %2")
                                           .arg(rows, names.isEmpty() ? QStringLiteral("*") : names.join(','));
                         });
    }

    // The events so far, and a fresh start.
    QStringList take() { return std::exchange(events, {}); }

    QStringList events;

private:
    static QString range(const char *what, int a, int b) {
        return QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(a).arg(b);
    }
    QObject m_context;
};

} // namespace corvanell::test
