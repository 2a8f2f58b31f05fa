#pragma once

#include <QDateTime>
#include <QString>

namespace corvanell {

// The fixed local profile that the workspace shows as the current user.
struct UserProfile {
    QString id;
    QString name;
    QString email;
    QDateTime createdAt;
    QDateTime lastLoginAt;
    bool emailVerified = false;  // always false; nothing reads it
    QString workspaceId;

    UserProfile copyWith(const QString &newName) const {
        UserProfile copy = *this;
        copy.name = newName;
        return copy;
    }
};

} // namespace corvanell
