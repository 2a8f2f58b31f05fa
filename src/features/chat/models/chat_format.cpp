/*
 * Formats byte sizes in steps of 1,024 and page counts with the right plural, and joins both for
 * attachments.
 */
#include "features/chat/models/chat_format.h"

#include <cmath>

namespace corvanell {

QString ChatFormat::sizeText(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576) return QString::number(std::llround(double(bytes) / 1024.0)) + QStringLiteral(" KB");
    return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString ChatFormat::pageCount(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" page") : QStringLiteral(" pages"));
}

QString ChatFormat::attachmentMeta(const QString &kind, qint64 bytes, const QVariant &pageCount) {
    // A missing or null count leaves the size alone; a PDF of 3 pages and 2,048 bytes gives "3
    // pages · 2 KB". The class name is needed because the parameter hides the method.
    if (kind == QLatin1String("pdf") && pageCount.isValid() && !pageCount.isNull())
        return ChatFormat::pageCount(pageCount.toInt()) + QStringLiteral(" · ") + sizeText(bytes);
    return sizeText(bytes);
}

} // namespace corvanell
