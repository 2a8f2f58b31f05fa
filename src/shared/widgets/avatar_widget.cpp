/*
 * Computes what an avatar shows from plain values: initials, a background colour and decoded photo
 * bytes. The functions are static and stateless; color() relies on nameHash() when no valid colour
 * is given.
 */
#include "shared/widgets/avatar_widget.h"

#include <array>

namespace corvanell {

QString AvatarWidget::initials(const QString &name) {
    const QString trimmed = name.trimmed();
    const QStringList words = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2) return trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper();
    return (words[0].left(1) + words[1].left(1)).toUpper();
}

quint32 AvatarWidget::nameHash(const QString &name) {
    quint32 h = 0;
    for (const QChar unit : name) {
        h += unit.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    // The hash has no per-process seed, unlike qHash may have, so a name keeps its colour between
    // runs. Changing any step here, or the palette's size or order, recolours existing names.
    h &= 0x3FFFFFFFu;
    return h == 0 ? 1 : h;
}

QColor AvatarWidget::color(const QString &name, const QColor &given) {
    if (given.isValid()) return given;
    static constexpr std::array<QRgb, 6> palette{0xFF6C5CE7, 0xFF00CEC9, 0xFF4834D4,
                                                 0xFFE17055, 0xFF00B894, 0xFFFDAA5E};
    return QColor::fromRgba(palette[nameHash(name) % palette.size()]);
}

std::optional<QByteArray> AvatarWidget::decodedPhoto(const QString &base64) {
    if (base64.isEmpty()) return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Decoding is strict: one invalid character rejects the whole text instead of being skipped,
    // so partial bytes are not returned.
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    return decoded.decoded;
}

} // namespace corvanell
