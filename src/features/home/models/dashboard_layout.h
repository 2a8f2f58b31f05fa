#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace corvanell {

// One line of the saved dashboard layout: a widget id and whether it shows.
struct DashboardLayoutEntry {
    QString id;
    bool visible = true;

    DashboardLayoutEntry copyWith(bool newVisible) const { return {id, newVisible}; }
    QJsonObject toJson() const;
    // None when "id" is not a string or "visible" is neither a boolean nor
    // absent/null (absent and null read as shown).
    static std::optional<DashboardLayoutEntry> fromJson(const QJsonObject &json);
    bool operator==(const DashboardLayoutEntry &) const = default;
};

// The widgets the dashboard shows, in display order. Every change returns a
// new layout.
class DashboardLayout {
public:
    DashboardLayout() = default;
    explicit DashboardLayout(QList<DashboardLayoutEntry> entries) : m_entries(std::move(entries)) {}

    const QList<DashboardLayoutEntry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }

    // Moves the entry at `oldIndex` to `newIndex`, where a target after the
    // entry is counted with the entry still in place (as a reorderable list
    // reports it). An `oldIndex` outside the list changes nothing.
    DashboardLayout reorder(int oldIndex, int newIndex) const;
    // The first entry with that id shown or hidden; an unknown id changes nothing.
    DashboardLayout setVisibility(const QString &id, bool visible) const;

    QJsonArray toJson() const;
    // Elements that are not objects are skipped; none when an object is not
    // a valid entry.
    static std::optional<DashboardLayout> fromJson(const QJsonArray &json);
    // The compact JSON text stored for the layout.
    QString toJsonText() const;

    bool operator==(const DashboardLayout &) const = default;

private:
    QList<DashboardLayoutEntry> m_entries;
};

} // namespace corvanell
