/*
 * Rewrites control characters as two-digit hex and copies the rest unchanged, so a newline comes
 * out as `\x0a`.
 */
#include "localbackend/log_text.h"

namespace corvanell::localbackend {

QString escapedForLog(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace corvanell::localbackend
