#pragma once

#include <QColor>
#include <QString>

namespace corvanell {

// The agent avatar disc: everything it draws is computed here; the QML
// control only lays it out.
class AgentAvatar {
public:
    // Presence shown by the status ring (not the agent record's own status).
    enum class Status { online, idle, offline };
    enum class Tone { light, dark };

    // Upper-cased initials: "?" for a blank name, the first letters of the
    // first two words, else the first (up to) two characters.
    static QString initialsFrom(const QString &name);

    struct Palette {
        QColor base, highlight, shade;
    };
    // The three colours of the disc for a hue (degrees).
    static Palette disc(int hue);

    // The font size of the initials: 0.46 x size for one character, else
    // 0.36 x size, rounded to the nearest whole number.
    static int initialsFontSize(const QString &initials, qreal size);
    static qreal ringWidth(qreal size) { return size > 32 ? 2.5 : 2.0; }
    static QColor statusColor(Status status);
    static QColor gapColor(Tone tone);
};

} // namespace corvanell
