#pragma once

#include "shared/services/llm/tool_capability.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <qcoro/qcorotask.h>

namespace corvanell {

class Container;

// Capabilities a role needs on connected apps, app by app, in the caller's order.
using CapabilityRequest = QList<QPair<QString, QList<ToolCapability>>>;

// The name an integration is shown by; the id itself for any other.
QString integrationDisplayName(const QString &integrationId);

// "Send (with approval)": the capability's word and its default mode's word.
QString capabilityRowLabel(ToolCapability capability);

// The approval dialog's sections: [{app, rows: [label, ...]}, ...].
QVariantList bundledApprovalSections(const CapabilityRequest &request);

// Grants every listed capability that has no app-wide grant yet with its
// default mode (one already stored, whatever its mode, is left alone), then
// refreshes the capability resolver. Gives the number of grants written
// (nothing is refreshed when the container went meanwhile).
QCoro::Task<int> grantBundledCapabilities(QPointer<Container> container, CapabilityRequest request);

} // namespace corvanell
