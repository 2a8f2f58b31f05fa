#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace corvanell {

// A catalogue app's connection status, stored by name. Nothing sets `error`;
// it is only read back when stored.
enum class IntegrationStatus { available, connected, error };

QString integrationStatusName(IntegrationStatus status);
// A missing or unknown name reads as `available`.
IntegrationStatus integrationStatusFromName(const QString &name);

// One connectable app as the screens show it.
struct Integration {
    QString id;
    QString name;
    QString description;
    QString iconName;
    IntegrationStatus status = IntegrationStatus::available;
    QStringList requiredScopes;
    QString category;

    bool isConnected() const { return status == IntegrationStatus::connected; }
    bool operator==(const Integration &) const = default;
};

} // namespace corvanell
