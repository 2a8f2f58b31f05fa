#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <optional>

namespace corvanell {

// The generic circular avatar's derived values.
class AvatarWidget {
public:
    // Upper-cased first letters of the first two words; with fewer words the
    // first character of the trimmed name, "?" when it is blank.
    static QString initials(const QString &name);
    // The given colour, else a palette entry stable for the name.
    static QColor color(const QString &name, const QColor &given = {});
    // The 30-bit one-at-a-time hash of the name's UTF-16 units (never 0).
    static quint32 nameHash(const QString &name);
    // The photo bytes from base64 text; none when absent, empty or not base64.
    static std::optional<QByteArray> decodedPhoto(const QString &base64);
};

} // namespace corvanell
