#pragma once

#include "core/di/container.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Clock;

// One connectable app of the catalogue: fixed texts, and a connection that
// only pretends (a short wait) unless the notifier routes it through OAuth.
class IntegrationAdapter {
public:
    static constexpr std::chrono::milliseconds kConnectDelay{600};
    static constexpr std::chrono::milliseconds kDisconnectDelay{200};

    IntegrationAdapter(QString id, QString displayName, QString description, QString iconName, QString category,
                       QStringList requiredScopes);

    const QString &id() const { return m_id; }
    const QString &displayName() const { return m_displayName; }
    const QString &description() const { return m_description; }
    const QString &iconName() const { return m_iconName; }
    const QString &category() const { return m_category; }
    const QStringList &requiredScopes() const { return m_requiredScopes; }

    // Waits 600 ms and gives true.
    QCoro::Task<bool> connect(Clock &clock) const;
    // Waits 200 ms.
    QCoro::Task<> disconnect(Clock &clock) const;

private:
    QString m_id;
    QString m_displayName;
    QString m_description;
    QString m_iconName;
    QString m_category;
    QStringList m_requiredScopes;
};

// The 26 apps, in screen order.
const QList<IntegrationAdapter> &allIntegrationAdapters();

class IntegrationRegistry {
public:
    explicit IntegrationRegistry(QList<IntegrationAdapter> adapters) : m_adapters(std::move(adapters)) {}
    static IntegrationRegistry defaults() { return IntegrationRegistry(allIntegrationAdapters()); }

    const QList<IntegrationAdapter> &adapters() const { return m_adapters; }
    // The first adapter with exactly this id.
    const IntegrationAdapter *byId(const QString &id) const;
    // The distinct categories, sorted by character codes ("CRM" first).
    QStringList allCategories() const;

private:
    QList<IntegrationAdapter> m_adapters;
};

inline const Provider<IntegrationRegistry> integrationRegistryProvider{"integrationRegistry", [](Ref &) {
    return std::make_unique<IntegrationRegistry>(IntegrationRegistry::defaults());
}};

} // namespace corvanell
