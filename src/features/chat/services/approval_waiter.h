#pragma once

#include <QObject>
#include <optional>

namespace corvanell {

// One tool call's wait for the user's yes or no; completed once.
class ApprovalWaiter : public QObject {
    Q_OBJECT
public:
    std::optional<bool> decision;
    // Replaced by a newer wait under the same approval id: it was refused,
    // and the banner and bus entry now belong to the newer wait.
    bool superseded = false;

    void complete(bool value) {
        if (decision) return;
        decision = value;
        Q_EMIT decided();
    }

Q_SIGNALS:
    void decided();
};

} // namespace corvanell
