#pragma once

#include "core/di/container.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvanell {

// A ready-made skill of the catalogue: a description only, nothing runs it.
// Installing records its id in the agent's installed skills.
struct CatalogSkill {
    QString id;
    QString name;
    QString description;
    QString category;
    QString iconName;
    QStringList integrations;
    QStringList permissions;
    QString author;
    QString schedule;  // "" for none
};

// The twelve entries, in catalogue order.
const QList<CatalogSkill> &skillCatalog();
// Distinct categories sorted by character code.
QStringList skillCategories(const QList<CatalogSkill> &catalog);

using SkillSection = QPair<QString, QList<CatalogSkill>>;
// Entries of the chosen category (exactly) whose lower-cased "name
// description category" contains the lower-cased search text (not trimmed),
// grouped by category in the order of each category's first entry.
QList<SkillSection> skillsByCategory(const QList<CatalogSkill> &catalog, const QString &search,
                                     const std::optional<QString> &category);

// The skills screen's search text and chosen category; kept while the app
// runs, so they survive leaving the screen.
class SkillCatalogFilter : public QObject {
    Q_OBJECT
public:
    QString search() const { return m_search; }
    std::optional<QString> category() const { return m_category; }
    void setSearch(const QString &text) {
        if (text == m_search) return;
        m_search = text;
        Q_EMIT changed();
    }
    void setCategory(std::optional<QString> category) {
        if (category == m_category) return;
        m_category = std::move(category);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    QString m_search;
    std::optional<QString> m_category;
};

inline const Provider<SkillCatalogFilter> skillCatalogFilterProvider{
    "skillCatalogFilter", [](Ref &) { return std::make_unique<SkillCatalogFilter>(); }};

} // namespace corvanell
