#pragma once

#include "core/di/container.h"

#include <QList>
#include <QString>

namespace corvanell {

// An app-wide grant: how an integration's capability may be used.
struct CapabilityGrant {
    QString integrationId;
    QString capability;
    QString mode;  // "off", "withApproval" or "always"
};

// The app-wide capability grants. Nothing writes grants yet; the permissions
// migration receives it and leaves it untouched while there is nothing to convert.
class CapabilityGrantsRepository {
public:
    const QList<CapabilityGrant> &grants() const { return m_grants; }

private:
    QList<CapabilityGrant> m_grants;
};

inline const Provider<CapabilityGrantsRepository> capabilityGrantsRepositoryProvider{
    "capabilityGrantsRepository", [](Ref &) { return std::make_unique<CapabilityGrantsRepository>(); }};

} // namespace corvanell
