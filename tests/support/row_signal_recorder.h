#pragma once

#include "support/async.h"

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace corvanell::test {

// Every row signal a list model sends, in order, as short texts:
// "insert 1-2", "remove 0-0", "move 2>0" (Qt's destination row), "reset",
// "change 3 name,title" (the changed roles by name, sorted; "change 3 *" when
// the signal names none, meaning all).
class RowSignalRecorder {
public:
    explicit RowSignalRecorder(const QAbstractItemModel &model) {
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

// One change to a screen's lists and the row signals it must cause: each
// list named in `expected` sends exactly those events, every other one none.
struct RowSignalStep {
    const char *what;
    std::function<void()> apply;
    std::function<bool()> done;
    QList<QPair<const QAbstractItemModel *, QStringList>> expected;
};

// Applies the steps in order, each once its predecessor is done, and checks
// what every one of `lists` signalled; `after` (optional) checks more.
inline void expectRowSignals(const QList<const QAbstractItemModel *> &lists, std::span<const RowSignalStep> steps,
                             const std::function<void(const RowSignalStep &)> &after = {}) {
    for (const RowSignalStep &step : steps) {
        std::vector<std::unique_ptr<RowSignalRecorder>> recorders;
        for (const QAbstractItemModel *m : lists)
            recorders.push_back(std::make_unique<RowSignalRecorder>(*m));
        step.apply();
        ASSERT_TRUE(spinUntil(step.done)) << step.what;
        drainEvents();
        for (qsizetype i = 0; i < lists.size(); ++i) {
            QStringList expected;
            for (const auto &e : step.expected)
                if (e.first == lists[i]) expected = e.second;
            EXPECT_EQ(recorders[size_t(i)]->take(), expected) << step.what << ", list " << i;
        }
        if (after) after(step);
    }
}

} // namespace corvanell::test
