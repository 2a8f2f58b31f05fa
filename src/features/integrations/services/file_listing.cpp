/*
 * Formats file names and sizes as text for the file tools.
 */
#include "features/integrations/services/file_listing.h"

namespace corvanell {

QString fileListLine(const QString &id, const QString &name, const QString &details) {
    return u'[' + id + QStringLiteral("] ") + name + QStringLiteral(" (") + details + u')';
}

QString fileSizeText(qint64 bytes) {
    // Each limit is exclusive, so 1024 bytes already count as KB; dividing as double keeps the
    // fraction, and 1536 bytes give "1.5 KB".
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

} // namespace corvanell
