/*
 * Works out the text, font size and colours of the avatar disc as pure functions of their
 * arguments, with no shared state and no required call order.
 */
#include "core/branding/agent_avatar.h"

#include "core/theme/oklch_color.h"

#include <QRegularExpression>
#include <cmath>

namespace corvanell {

QString AgentAvatar::initialsFrom(const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("?");
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    const QStringList words = trimmed.split(spaces);
    // "ada king lovelace" gives "AK": words after the second are ignored.
    if (words.size() >= 2 && !words[0].isEmpty() && !words[1].isEmpty())
        return (words[0].left(1) + words[1].left(1)).toUpper();
    return (trimmed.size() < 2 ? trimmed : trimmed.left(2)).toUpper();
}

// Lightness and chroma are fixed per role, so discs of different hues keep the same contrast
// steps.
AgentAvatar::Palette AgentAvatar::disc(int hue) {
    return {OklchColor::fromOklch(0.55, 0.16, hue), OklchColor::fromOklch(0.78, 0.10, hue),
            OklchColor::fromOklch(0.22, 0.08, hue)};
}

int AgentAvatar::initialsFontSize(const QString &initials, qreal size) {
    // At size 40, one initial gets 18.4, rounded to 18, and two get 14.4, rounded to 14.
    return int(std::lround((initials.size() == 1 ? 0.46 : 0.36) * size));
}

QColor AgentAvatar::statusColor(Status status) {
    switch (status) {
    case Status::online: return QColor::fromRgba(0xFF34D399);
    case Status::idle: return QColor::fromRgba(0xFFF0A24A);
    case Status::offline: break;
    }
    // The leading 0x99 is alpha, about 60% opaque, unlike the solid colours above.
    return QColor::fromRgba(0x99808080);
}

QColor AgentAvatar::gapColor(Tone tone) {
    return QColor::fromRgba(tone == Tone::dark ? 0xFF0E0B36 : 0xFFF5F0E6);
}

} // namespace corvanell
