/*
 * Holds the order and visibility of the dashboard's widgets as a value and converts it to and from
 * JSON. Changes work on a copy of the entry list, so a caller can keep the earlier layout and
 * compare or restore it. Reading is strict about the shape of an entry, since one bad entry
 * rejects the whole list.
 */
#include "features/home/models/dashboard_layout.h"

#include "core/utils/ordered_json.h"

#include <QJsonDocument>
#include <algorithm>

namespace corvanell {

QJsonObject DashboardLayoutEntry::toJson() const {
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("visible"), visible}};
}

std::optional<DashboardLayoutEntry> DashboardLayoutEntry::fromJson(const QJsonObject &json) {
    const QJsonValue id = json.value(QStringLiteral("id"));
    if (!id.isString()) return std::nullopt;
    const QJsonValue visible = json.value(QStringLiteral("visible"));
    // A missing or null flag counts as shown, so {"id": "brief"} reads as a visible entry; a flag
    // of another type, such as "no", fails below.
    if (visible.isUndefined() || visible.isNull()) return DashboardLayoutEntry{id.toString(), true};
    if (!visible.isBool()) return std::nullopt;
    return DashboardLayoutEntry{id.toString(), visible.toBool()};
}

DashboardLayout DashboardLayout::reorder(int oldIndex, int newIndex) const {
    const int n = int(m_entries.size());
    // This also catches the empty list, so n is at least 1 below and the clamp range is valid.
    if (oldIndex < 0 || oldIndex >= n) return *this;
    // Taking the entry out shifts later ones down by one. Moving A in A, B, C, D from 0 to 3
    // becomes 2, which gives B, C, A, D: A lands before D, the entry that stood at 3.
    if (newIndex > oldIndex) newIndex -= 1;
    newIndex = std::clamp(newIndex, 0, n - 1);
    QList<DashboardLayoutEntry> copy = m_entries;
    const DashboardLayoutEntry moved = copy.takeAt(oldIndex);
    copy.insert(newIndex, moved);
    return DashboardLayout(std::move(copy));
}

// Stops at the first match, so a later entry with the same id keeps its flag.
DashboardLayout DashboardLayout::setVisibility(const QString &id, bool visible) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id != id) continue;
        QList<DashboardLayoutEntry> copy = m_entries;
        copy[i] = copy[i].copyWith(visible);
        return DashboardLayout(std::move(copy));
    }
    return *this;
}

QJsonArray DashboardLayout::toJson() const {
    QJsonArray out;
    for (const auto &e : m_entries) out.append(e.toJson());
    return out;
}

std::optional<DashboardLayout> DashboardLayout::fromJson(const QJsonArray &json) {
    QList<DashboardLayoutEntry> entries;
    for (const QJsonValue &v : json) {
        if (!v.isObject()) continue;
        auto entry = DashboardLayoutEntry::fromJson(v.toObject());
        // Fails the whole layout instead of dropping the entry, and the repository then loads an
        // empty layout.
        if (!entry) return std::nullopt;
        entries.append(*entry);
    }
    return DashboardLayout(std::move(entries));
}

QString DashboardLayout::toJsonText() const {
    // "id" before "visible", as stored.
    OrderedJson out = OrderedJson::array();
    for (const auto &e : m_entries) {
        OrderedJson o = OrderedJson::object();
        o["id"] = e.id.toStdString();
        o["visible"] = e.visible;
        out.push_back(std::move(o));
    }
    return toCompactText(out);
}

} // namespace corvanell
