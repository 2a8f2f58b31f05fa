#pragma once

#include "core/di/container.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace corvanell {

// The unsent text of each agent's chat while the app runs (never stored).
// An empty draft is a missing key.
class ChatDraftsNotifier : public QObject {
    Q_OBJECT
public:
    const QHash<QString, QString> &state() const { return m_drafts; }
    QString draftFor(const QString &agentId) const { return m_drafts.value(agentId); }

    // Publishes only an effective change: a new non-empty text, or the
    // removal of an existing draft for an empty text.
    void setDraft(const QString &agentId, const QString &text);

Q_SIGNALS:
    void changed();

private:
    QHash<QString, QString> m_drafts;
};

inline const Provider<ChatDraftsNotifier> chatDraftsProvider{
    "chatDrafts", perUser, [](Ref &) { return std::make_unique<ChatDraftsNotifier>(); }};

// A one-shot text for the next chat screen that opens (the home screen's
// quick-talk box), whichever agent it shows.
class ChatPrefill : public QObject {
    Q_OBJECT
public:
    const std::optional<QString> &value() const { return m_value; }
    void set(std::optional<QString> value) {
        m_value = std::move(value);
        Q_EMIT changed();
    }
    // The prefill when it is a non-empty text, cleared at once; else none.
    std::optional<QString> take();

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> m_value;
};

inline const Provider<ChatPrefill> chatPrefillProvider{
    "chatPrefill", perUser, [](Ref &) { return std::make_unique<ChatPrefill>(); }};

} // namespace corvanell
