#pragma once

#include "core/di/container.h"
#include "features/briefings/models/action_item.h"
#include "features/briefings/models/brief.h"
#include "features/briefings/models/triage_batch.h"

#include <QList>
#include <QObject>
#include <optional>

namespace corvanell {

// The states the briefings, action-item and inbox-triage features publish for
// other screens (the home dashboard). Until those features fill them they
// hold their empty starting values: no brief, no action item, no triage run.
// Each is loading, a value, or failed; readers treat loading and failure as
// no value.

// The current brief, or none.
class BriefingNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<Brief> &current() const { return m_current; }
    bool isLoading() const { return m_loading; }
    void setLoading() {
        m_loading = true;
        m_current.reset();
        Q_EMIT changed();
    }
    void setCurrent(std::optional<Brief> brief) {
        m_loading = false;
        m_current = std::move(brief);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    std::optional<Brief> m_current;
    bool m_loading = false;
};

// Every stored action item, newest extraction first.
class ActionItemList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const QList<ActionItem> &items() const { return m_items; }
    void setItems(QList<ActionItem> items) {
        m_items = std::move(items);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    QList<ActionItem> m_items;
};

// The last stored triage batch, or none before the first run.
class InboxTriageState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<TriageBatch> &batch() const { return m_batch; }
    void setBatch(std::optional<TriageBatch> batch) {
        m_batch = std::move(batch);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    std::optional<TriageBatch> m_batch;
};

inline const Provider<BriefingNotifier> briefingNotifierProvider{
    "briefingNotifier", perUser, [](Ref &) { return std::make_unique<BriefingNotifier>(); }};
inline const Provider<ActionItemList> tasksProvider{
    "tasks", perUser, [](Ref &) { return std::make_unique<ActionItemList>(); }};
inline const Provider<InboxTriageState> inboxTriageProvider{
    "inboxTriage", perUser, [](Ref &) { return std::make_unique<InboxTriageState>(); }};

} // namespace corvanell
