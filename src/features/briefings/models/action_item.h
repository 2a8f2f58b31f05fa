#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvanell {

enum class ActionItemSource { email, chat };

// A to-do found in an e-mail or a chat; open until completed or dismissed.
struct ActionItem {
    QString id;
    QString text;
    ActionItemSource source = ActionItemSource::chat;
    QString sourceRef;
    QString sourceLabel;
    QDateTime extractedAt;
    std::optional<QDateTime> completedAt;
    bool dismissed = false;

    bool isOpen() const { return !completedAt && !dismissed; }
    bool operator==(const ActionItem &) const = default;
};

} // namespace corvanell
