/*
 * Assembles complete SVG documents as text from a table of named drawings. Small helpers write the
 * shape elements, the table joins them into one body per icon, and `svg` wraps the chosen body in
 * a root element. Colour, width and line caps are set only on that root and inherited by the
 * shapes, so one stored body serves every colour and stroke width.
 */
#include "core/branding/solvane_icon.h"

#include <QHash>
#include <cmath>

namespace corvanell {

namespace {

// The path data goes into the attribute unescaped, so it must be Latin-1 text without double
// quotes, `&` or `<`.
QString path(const char *d) { return QStringLiteral("<path d=\"%1\"/>").arg(QLatin1String(d)); }
QString circle(int cx, int cy, qreal r) {
    // Placeholders without the L flag format numbers in the C locale, so a radius of 3.5 keeps its
    // decimal point whatever the user's language.
    return QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\"/>").arg(cx).arg(cy).arg(r);
}
QString rect(int x, int y, int w, int h, int rx = 0) {
    QString s = QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"").arg(x).arg(y).arg(w).arg(h);
    // A radius of 0 leaves the attribute out and gives square corners, as in "grid"; "calendar"
    // passes 2 to round them.
    if (rx) s += QStringLiteral(" rx=\"%1\"").arg(rx);
    return s + QStringLiteral("/>");
}

// The table is built on the first call and lives until the process exits, so callers may keep the
// reference. Coordinates must fit the 24 x 24 view box that `svg` declares.
const QHash<QString, QString> &icons() {
    static const QHash<QString, QString> table{
        {"home", path("M3 11l9-7 9 7v9a2 2 0 0 1-2 2h-4v-7H9v7H5a2 2 0 0 1-2-2z")},
        {"sparkle", path("M12 3v6M12 15v6M3 12h6M15 12h6") +
                        path("M5.6 5.6l4.2 4.2M14.2 14.2l4.2 4.2M18.4 5.6l-4.2 4.2M9.8 14.2l-4.2 4.2")},
        {"users", circle(9, 8, 3.5) + path("M2 21c0-3.5 3-6 7-6s7 2.5 7 6") + circle(17, 9, 3) +
                      path("M22 20c0-2.5-2-5-5-5")},
        {"clock", circle(12, 12, 9) + path("M12 7v5l3 2")},
        {"grid", rect(3, 3, 7, 7) + rect(14, 3, 7, 7) + rect(3, 14, 7, 7) + rect(14, 14, 7, 7)},
        {"bolt", path("M13 2 4 14h7l-1 8 9-12h-7z")},
        {"bell", path("M6 8a6 6 0 1 1 12 0c0 7 3 7 3 9H3c0-2 3-2 3-9z") + path("M10 21a2 2 0 0 0 4 0")},
        {"chat", path("M21 12a8 8 0 1 1-3.4-6.55L21 4l-1 4.5A8 8 0 0 1 21 12z")},
        {"calendar", rect(3, 5, 18, 16, 2) + path("M3 10h18M8 3v4M16 3v4")},
        {"play", path("M6 4l14 8-14 8z")},
        {"pause", rect(6, 4, 4, 16) + rect(14, 4, 4, 16)},
        {"plus", path("M12 5v14M5 12h14")},
        {"pin", path("M12 17v5M9 3h6l-1 6 4 3H6l4-3z")},
        {"settings",
         circle(12, 12, 3) +
             path("M19 12a7 7 0 0 0-.1-1.2l2-1.5-2-3.4-2.3.9a7 7 0 0 0-2.1-1.2L14 3h-4l-.5 2.6a7 7 0 0 "
                  "0-2.1 1.2L5.1 6 3.1 9.4l2 1.5A7 7 0 0 0 5 12c0 .4 0 .8.1 1.2l-2 1.5 2 3.4 2.3-.9c.6.5 "
                  "1.3.9 2.1 1.2L10 21h4l.5-2.6c.8-.3 1.5-.7 2.1-1.2l2.3.9 2-3.4-2-1.5c0-.4.1-.8.1-1.2z")},
        {"arrow", path("M5 12h14M13 6l6 6-6 6")},
        {"arrowUp", path("M5 12l7-7 7 7M12 5v14")},
        {"check", path("M5 12l5 5 9-11")},
        {"layers", path("M12 3 2 8l10 5 10-5z") + path("M2 13l10 5 10-5M2 18l10 5 10-5")},
        {"search", circle(11, 11, 7) + path("M21 21l-5-5")},
        {"mic", rect(9, 3, 6, 12, 3) + path("M5 11a7 7 0 0 0 14 0M12 18v3")},
        {"send", path("M22 2 11 13M22 2l-7 20-4-9-9-4z")},
        {"sun", circle(12, 12, 4) +
                    path("M12 2v3M12 19v3M2 12h3M19 12h3M5 5l2 2M17 17l2 2M19 5l-2 2M7 17l-2 2")},
        {"moon", path("M21 13A9 9 0 1 1 11 3a7 7 0 0 0 10 10z")},
        {"folder", path("M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z")},
        {"flag", path("M5 21V4M5 4h12l-2 4 2 4H5")},
        {"inbox", path("M22 12h-6l-2 3h-4l-2-3H2") +
                      path("M5.45 5.11 2 12v6a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2v-6l-3.45-6.89A2 2 0 0 0 "
                           "16.76 4H7.24a2 2 0 0 0-1.79 1.11z")},
        {"spark", path("M12 3l2 6 6 2-6 2-2 6-2-6-6-2 6-2z")},
        {"globe", circle(12, 12, 10) + path("M2 12h20") +
                      path("M12 2a15.3 15.3 0 0 1 4 10 15.3 15.3 0 0 1-4 10 15.3 15.3 0 0 1-4-10 15.3 "
                           "15.3 0 0 1 4-10z")},
        {"file", path("M14 3H6a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9z") + path("M14 3v6h6")},
        {"barChart", path("M12 20V10") + path("M18 20V4") + path("M6 20v-4")},
        {"shield", path("M12 22s8-4 8-10V5l-8-3-8 3v7c0 6 8 10 8 10z")},
    };
    return table;
}

// Maps a 0 to 1 component to a byte, rounding to nearest: 0.5 gives 127.5, which becomes 128. The
// clamp keeps the result within the two hex digits that `colorHex` allots to it.
int channel(float v) { return std::clamp(int(std::lround(double(v) * 255.0)), 0, 255); }

} // namespace

bool SolvaneIcon::hasIcon(const QString &name) { return icons().contains(name); }

QString SolvaneIcon::colorHex(const QColor &color) {
    const QColor c = color.toRgb();
    // Width 2 with a zero fill keeps the text at seven characters: a channel of 5 is written "05",
    // not "5".
    return QStringLiteral("#%1%2%3")
        .arg(channel(c.redF()), 2, 16, QLatin1Char('0'))
        .arg(channel(c.greenF()), 2, 16, QLatin1Char('0'))
        .arg(channel(c.blueF()), 2, 16, QLatin1Char('0'));
}

QString SolvaneIcon::svg(const QString &name, const QColor &color, qreal strokeWidth) {
    const auto &table = icons();
    // An unknown name silently draws "spark", so a caller that must tell the difference asks
    // `hasIcon` first. The "spark" entry has to stay in the table, or unknown names would give an
    // empty drawing.
    const QString body = table.value(name, table.value(QStringLiteral("spark")));
    // The three texts are substituted in a single `arg` call, so nothing inside the body can be
    // mistaken for a placeholder. `QString::number` also ignores the locale, so a width of 1.5
    // stays "1.5".
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                          "stroke=\"%1\" stroke-width=\"%2\" stroke-linecap=\"round\" "
                          "stroke-linejoin=\"round\">%3</svg>")
        .arg(colorHex(color), QString::number(strokeWidth), body);
}

} // namespace corvanell
