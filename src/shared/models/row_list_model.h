#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>

namespace corvanell {

// What QML sees of every list a screen shows: a list model with a `count`
// and, for script code that reads one row (sums, tests), `get(row)` with the
// row's roles by name. Delegates bind the roles they use as required
// properties; a row that changes keeps its delegate.
class RowListModelBase : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit RowListModelBase(QObject *parent = nullptr);

    int count() const { return rowCount(); }
    // The row's roles by name; empty for a row out of range.
    Q_INVOKABLE QVariantMap get(int row) const;

Q_SIGNALS:
    void countChanged();
};

// A list model over rows of one type, with a role table: each role a name
// and how to read it from a row. Changes go out as the smallest signals that
// describe them (rows inserted, removed, moved, or changed in the roles
// whose values differ), so the delegates of the rows that stay are kept.
//
//   RowListModel<Agent> agents{{{"id", [](const Agent &a) { return a.id; }},
//                               {"name", [](const Agent &a) { return a.name; }}}};
//   agents.sync(list, [](const Agent &a) { return a.id; });
//
// A model given a key when made (a row's identity, as text) takes whole new
// lists with `assign(rows)`; one made without a key matches rows by place.
template <typename Row>
class RowListModel : public RowListModelBase {
public:
    struct Role {
        QByteArray name;
        std::function<QVariant(const Row &)> value;
    };
    using Key = std::function<QString(const Row &)>;

    explicit RowListModel(QList<Role> roles, QObject *parent = nullptr)
        : RowListModelBase(parent), m_roles(std::move(roles)) {}
    RowListModel(QList<Role> roles, Key key, QObject *parent = nullptr)
        : RowListModelBase(parent), m_roles(std::move(roles)), m_key(std::move(key)) {}

    const QList<Row> &rows() const { return m_rows; }
    const Row &at(qsizetype row) const { return m_rows.at(row); }
    qsizetype size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }

    QVariant data(const QModelIndex &index, int role) const override {
        const int r = role - Qt::UserRole - 1;
        if (!index.isValid() || index.row() >= m_rows.size() || r < 0 || r >= m_roles.size()) return {};
        return m_roles.at(r).value(m_rows.at(index.row()));
    }

    QHash<int, QByteArray> roleNames() const override {
        QHash<int, QByteArray> names;
        for (qsizetype i = 0; i < m_roles.size(); ++i) names.insert(Qt::UserRole + 1 + int(i), m_roles.at(i).name);
        return names;
    }

    // Every row anew: for a list replaced as a whole (a new query, a new user).
    void reset(QList<Row> rows) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    void insert(qsizetype at, Row row) {
        beginInsertRows(QModelIndex(), int(at), int(at));
        m_rows.insert(at, std::move(row));
        endInsertRows();
    }

    void append(Row row) { insert(m_rows.size(), std::move(row)); }

    // Replaces the row; `dataChanged` names the roles whose values differ,
    // and nothing is signalled when none does.
    void change(qsizetype at, Row row) {
        QList<int> changed;
        for (qsizetype i = 0; i < m_roles.size(); ++i) {
            if (m_roles.at(i).value(m_rows.at(at)) != m_roles.at(i).value(row)) changed.append(Qt::UserRole + 1 + int(i));
        }
        m_rows[at] = std::move(row);
        if (changed.isEmpty()) return;
        const QModelIndex i = index(int(at));
        Q_EMIT dataChanged(i, i, changed);
    }

    void remove(qsizetype at, qsizetype count = 1) {
        if (count <= 0) return;
        beginRemoveRows(QModelIndex(), int(at), int(at + count - 1));
        m_rows.remove(at, count);
        endRemoveRows();
    }

    void move(qsizetype from, qsizetype to) {
        if (from == to) return;
        // Qt's destination is the row before which the moved row lands.
        beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(to > from ? to + 1 : to));
        m_rows.move(from, to);
        endMoveRows();
    }

    // Brings the rows to `next` with removals, moves, insertions and changes,
    // matching rows by `keyOf` (a row's identity: its id). Rows that stay
    // keep their delegates; only their changed roles are signalled.
    template <typename KeyOf>
    void sync(QList<Row> next, KeyOf keyOf) {
        using Key = std::decay_t<decltype(keyOf(std::declval<const Row &>()))>;
        QHash<Key, int> wanted;
        for (const Row &row : next) wanted[keyOf(row)] += 1;
        // Drop what is gone (and surplus copies of a repeated key), last first.
        QHash<Key, int> kept;
        QList<qsizetype> drop;
        for (qsizetype i = 0; i < m_rows.size(); ++i) {
            const Key key = keyOf(m_rows.at(i));
            if (++kept[key] > wanted.value(key)) drop.prepend(i);
        }
        for (qsizetype i : drop) remove(i);
        for (qsizetype i = 0; i < next.size(); ++i) {
            const Key key = keyOf(next.at(i));
            qsizetype found = -1;
            for (qsizetype j = i; j < m_rows.size(); ++j) {
                if (keyOf(m_rows.at(j)) == key) {
                    found = j;
                    break;
                }
            }
            if (found < 0) {
                insert(i, std::move(next[i]));
                continue;
            }
            move(found, i);
            change(i, std::move(next[i]));
        }
    }

    // Brings the rows to `next`: by the model's key when it has one (as
    // `sync`), else by place (the first rows changed where they differ, the
    // rest appended or removed at the end). Nothing is signalled for rows
    // whose roles read the same.
    void assign(QList<Row> next) {
        if (m_key) {
            sync(std::move(next), m_key);
            return;
        }
        const qsizetype kept = std::min(m_rows.size(), next.size());
        if (m_rows.size() > kept) remove(kept, m_rows.size() - kept);
        for (qsizetype i = 0; i < kept; ++i) change(i, std::move(next[i]));
        if (next.size() > kept) {
            beginInsertRows(QModelIndex(), int(kept), int(next.size() - 1));
            for (qsizetype i = kept; i < next.size(); ++i) m_rows.append(std::move(next[i]));
            endInsertRows();
        }
    }

private:
    QList<Role> m_roles;
    QList<Row> m_rows;
    Key m_key;
};

// Rows that are maps already: each role reads the key of its name.
using MapListModel = RowListModel<QVariantMap>;
QList<MapListModel::Role> mapRoles(const QList<QByteArray> &names);
// A map row's identity: the text of its value under `name`.
MapListModel::Key mapKey(const QString &name);

} // namespace corvanell
