/*
 * Translates connection statuses to the names they are stored under and back; the comparison is
 * case-sensitive, so "Connected" reads as available.
 */
#include "features/integrations/models/integration.h"

namespace corvanell {

QString integrationStatusName(IntegrationStatus status) {
    switch (status) {
    case IntegrationStatus::available:
        return QStringLiteral("available");
    case IntegrationStatus::connected:
        return QStringLiteral("connected");
    // Leaves the switch for the shared return below, which also covers a value outside the enum.
    case IntegrationStatus::error:
        break;
    }
    return QStringLiteral("error");
}

IntegrationStatus integrationStatusFromName(const QString &name) {
    if (name == u"connected") return IntegrationStatus::connected;
    if (name == u"error") return IntegrationStatus::error;
    return IntegrationStatus::available;
}

} // namespace corvanell
