/*
 * Gives QML one object to read the look of the app from. It holds a copy of the light or dark
 * AppTheme, chosen from the shared ThemeModeState, and replaces that copy in refresh() when the
 * mode, or the system scheme it follows, changes; the signals sent there make bindings read again.
 * The brand palette and tokens stay the same in both modes. Most of the other methods pass their
 * arguments to the core theme, branding and avatar code, turning names given as strings into its
 * types and falling back to a default for unknown ones.
 */
#include "shared/qml/theme_facade.h"

#include "shared/qml/backdrop_image_provider.h"

#include "core/di/engine_container.h"
#include "core/branding/agent_avatar.h"
#include "core/branding/solvane_icon.h"
#include "core/theme/app_fonts.h"
#include "core/theme/app_typography.h"
#include "core/theme/brand_palette.h"
#include "core/theme/brand_tokens.h"
#include "core/theme/oklch_color.h"
#include "core/theme/solvane_typography.h"
#include "core/theme/theme_mode.h"
#include "core/theme/width_class.h"
#include "core/utils/clock.h"
#include "core/utils/extensions.h"
#include "shared/widgets/avatar_widget.h"

#include <QBuffer>
#include <QHash>
#include <QQmlEngine>
#include <QImage>
#include <QImageReader>
#include <cmath>

namespace corvanell {

namespace {
// fromRgba keeps the alpha byte, which QColor's own QRgb constructor would drop.
QColor rgb(QRgb v) { return QColor::fromRgba(v); }
} // namespace

// Called by the QML engine for the singleton. The result has no parent because the engine takes
// ownership of it.
ThemeFacade *ThemeFacade::create(QQmlEngine *qmlEngine, QJSEngine *) {
    // The backdrop pictures it names are read through their own provider.
    if (qmlEngine) BackdropImageProvider::install(*qmlEngine);
    return new ThemeFacade(engineContainer(qmlEngine));
}

// The held pointers keep the mode state and the clock alive as long as this object, whatever else
// lets go of them.
ThemeFacade::ThemeFacade(Container &container, QObject *parent)
    : QObject(parent), m_modeHeld(container.hold(themeModeProvider)), m_clock(container.hold(clockProvider)) {
    registerAppFonts();  // the brand faces, once per process
    m_mode = m_modeHeld.get();
    // A change of mode always rebuilds the theme; a change of the system scheme matters only while
    // the mode is system, since a chosen light or dark does not follow the desktop.
    connect(m_mode, &ThemeModeState::modeChanged, this, &ThemeFacade::refresh);
    connect(m_mode, &ThemeModeState::systemSchemeChanged, this, [this] {
        if (m_mode && m_mode->mode() == ThemeModeState::system) refresh();
    });
    // Set directly rather than through refresh(): nothing can be bound to this object yet, so
    // there is no one to signal.
    m_theme = m_mode->isDark() ? AppTheme::dark() : AppTheme::light();
}

void ThemeFacade::refresh() {
    const bool dark = m_mode && m_mode->isDark();
    // Replaced before the signals go out, so that handlers read the new values. The assignment is
    // in place: m_textColors keeps a pointer to m_theme, which must stay at the same address.
    m_theme = dark ? AppTheme::dark() : AppTheme::light();
    Q_EMIT themeChanged();
    // textColors is a CONSTANT property, so themeChanged does not reach bindings on the colours
    // inside it; they listen to this signal.
    Q_EMIT m_textColors->changed();
}

int ThemeFacade::mode() const { return m_mode ? int(m_mode->mode()) : 0; }
void ThemeFacade::setMode(int mode) {
    // Values outside 0 to 2 are ignored, as the cast below would make them a Mode that does not
    // exist. m_theme is not touched here: it follows through the modeChanged connection.
    if (!m_mode || mode < ThemeModeState::system || mode > ThemeModeState::dark) return;
    m_mode->setMode(ThemeModeState::Mode(mode));
}

QColor ThemeFacade::fabBackground() const {
    // A theme may have no colours of its own for this button; background and foreground then fall
    // back together, to a pair taken from the general colours.
    return m_theme.fab ? m_theme.fab->background : m_theme.primaryContainer;
}
QColor ThemeFacade::fabForeground() const {
    return m_theme.fab ? m_theme.fab->foreground : m_theme.onSurface;
}

// Builds the whole map on every read, fonts included; textFont() and textLineHeight() look up a
// single slot.
QVariantMap ThemeFacade::textTheme() const {
    QVariantMap slots_;
    for (const QString &name : TextTheme::slotNames()) {
        // Dereferenced without a check because the name comes from TextTheme's own list.
        const TextStyle style = *m_theme.textTheme.slot(name);
        slots_.insert(name, QVariantMap{{QStringLiteral("font"), style.font()},
                                        {QStringLiteral("color"), style.color},
                                        {QStringLiteral("lineHeight"), style.lineHeightPixels()}});
    }
    return slots_;
}

QColor ThemeFacade::ink() const { return rgb(BrandPalette::ink); }
QColor ThemeFacade::cream() const { return rgb(BrandPalette::cream); }
QColor ThemeFacade::violet() const { return rgb(BrandPalette::violet); }
QColor ThemeFacade::sun() const { return rgb(BrandPalette::sun); }
QColor ThemeFacade::paper() const { return rgb(BrandPalette::paper); }
QColor ThemeFacade::linen() const { return rgb(BrandPalette::linen); }
QColor ThemeFacade::night() const { return rgb(BrandPalette::night); }
QColor ThemeFacade::deepViolet() const { return rgb(BrandPalette::deepViolet); }
QColor ThemeFacade::textMuted() const { return BrandColors::textMuted(); }
QColor ThemeFacade::textFaint() const { return BrandColors::textFaint(); }
QColor ThemeFacade::line() const { return BrandColors::line(); }
QColor ThemeFacade::textOnDark() const { return BrandColors::textOnDark(); }
QColor ThemeFacade::textOnDarkMuted() const { return BrandColors::textOnDarkMuted(); }
QColor ThemeFacade::lineDark() const { return BrandColors::lineDark(); }

QFont ThemeFacade::font(const QString &style, int weight, qreal letterSpacing) const {
    // An unknown name gives the md style instead of failing. A weight of 0 or less keeps the
    // style's weight. Letter spacing uses NaN for "not given" because 0 is a real spacing:
    // font("xsMono", 0, 0) keeps the weight but sets the spacing to 0.
    auto s = SolvaneType::byName(style).value_or(SolvaneType::md());
    if (weight > 0) s.weight = weight;
    if (!std::isnan(letterSpacing)) s.letterSpacing = letterSpacing;
    return s.font();
}

qreal ThemeFacade::lineHeight(const QString &style) const {
    // The same fallback as font(), so that a mistyped name still gets a font and line height that
    // belong together.
    return SolvaneType::byName(style).value_or(SolvaneType::md()).lineHeightPixels();
}

QFont ThemeFacade::displayFont(qreal size, int weight, bool italic, qreal letterSpacing) const {
    SolvaneType::DisplayOptions o;
    o.weight = weight;
    o.italic = italic;
    // Left unset, the spacing follows the size: at size 40 the default of -0.025 x size is -1.
    if (!std::isnan(letterSpacing)) o.letterSpacing = letterSpacing;
    return SolvaneType::display({}, size, o).font();
}

QFont ThemeFacade::textFont(const QString &slot) const {
    // Unknown slots fall back to bodyMedium, here and in textLineHeight(), so the two agree.
    return m_theme.textTheme.slot(slot).value_or(m_theme.textTheme.bodyMedium).font();
}

qreal ThemeFacade::textLineHeight(const QString &slot) const {
    return m_theme.textTheme.slot(slot).value_or(m_theme.textTheme.bodyMedium).lineHeightPixels();
}
// Taken from AppTypography and not from m_theme, so it does not depend on the mode.
QFont ThemeFacade::buttonLabelFont() const { return AppTypography::textTheme().labelLarge.font(); }

QColor ThemeFacade::withOpacity(const QColor &color, qreal opacity) const {
    return BrandColors::withOpacity(color, opacity);
}
// The namespace is needed: the bare name would find this method and call itself without end.
int ThemeFacade::hueForName(const QString &name) const { return corvanell::hueForName(name); }
QColor ThemeFacade::oklch(qreal l, qreal c, qreal h) const { return OklchColor::fromOklch(l, c, h); }

QString ThemeFacade::widthClass(qreal width) const { return widthClassName(widthClassFor(width)); }
QString ThemeFacade::backdropAsset(qreal width) const { return backdropAssetFor(width); }
QSize ThemeFacade::backdropDecodedSize(const QString &asset, const QSizeF &decodeSize) const {
    // toSize() rounds to the nearest whole pixel, so a width of 24.6 is asked for as 25.
    return BackdropImageProvider::decodedSize(asset, decodeSize.toSize());
}
QRect ThemeFacade::backdropCrop(const QSizeF &decoded, const QSizeF &area, qreal alignment) const {
    return BackdropImageProvider::visibleCrop(decoded.toSize(), area, alignment);
}
QString ThemeFacade::heroAsset(const QString &tone, qreal width) const {
    // Any tone but exactly "dark" counts as light, as in agentGapColor().
    return heroAssetFor(tone == QLatin1String("dark"), width);
}

QString ThemeFacade::agentInitials(const QString &name) const { return AgentAvatar::initialsFrom(name); }
QVariantMap ThemeFacade::agentDisc(const QString &name) const {
    // Uses the same hue as hueForName(), so a disc matches other things coloured by that name.
    const auto p = AgentAvatar::disc(corvanell::hueForName(name));
    return {{QStringLiteral("base"), p.base},
            {QStringLiteral("highlight"), p.highlight},
            {QStringLiteral("shade"), p.shade}};
}
int ThemeFacade::agentInitialsFontSize(const QString &initials, qreal size) const {
    return AgentAvatar::initialsFontSize(initials, size);
}
qreal ThemeFacade::agentRingWidth(qreal size) const { return AgentAvatar::ringWidth(size); }
QColor ThemeFacade::agentStatusColor(const QString &status) const {
    if (status == QLatin1String("online")) return AgentAvatar::statusColor(AgentAvatar::Status::online);
    if (status == QLatin1String("idle")) return AgentAvatar::statusColor(AgentAvatar::Status::idle);
    // Unknown or empty states show as offline.
    return AgentAvatar::statusColor(AgentAvatar::Status::offline);
}
QColor ThemeFacade::agentGapColor(const QString &tone) const {
    return AgentAvatar::gapColor(tone == QLatin1String("dark") ? AgentAvatar::Tone::dark
                                                               : AgentAvatar::Tone::light);
}

QString ThemeFacade::avatarInitials(const QString &name) const { return AvatarWidget::initials(name); }
QColor ThemeFacade::avatarColor(const QString &name, const QColor &given) const {
    return AvatarWidget::color(name, given);
}
namespace {

// The formats avatar photos nearly always come in, told by their first
// bytes, as their readers tell them. Asking every image reader of the
// installed plugins in turn (QImageReader::imageFormat) cost a roster row
// with a photo more than the rest of its making; other formats still go
// that way.
QByteArray sniffedPhotoFormat(const QByteArray &bytes) {
    // Asked once per process and shared by all calls.
    static const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    const auto known = [&](const char *format) { return readable.contains(QByteArray(format)); };
    // A format is named only if a reader for it is installed; otherwise the result is empty and
    // avatarPhotoUrl() asks the readers themselves.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n") && known("png")) return QByteArrayLiteral("png");
    if (bytes.startsWith("\xff\xd8\xff") && known("jpeg")) return QByteArrayLiteral("jpeg");
    if ((bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) && known("gif")) return QByteArrayLiteral("gif");
    return {};
}

} // namespace

// Decodes the text, finds the format and wraps the bytes as a data URL. Bytes FF D8 FF at the
// start give "data:image/jpeg;base64,..." without opening a reader; text that is not base64, or
// bytes no reader knows, give an empty string.
QString ThemeFacade::avatarPhotoUrl(const QString &base64) const {
    const auto bytes = AvatarWidget::decodedPhoto(base64);
    if (!bytes) return {};
    QByteArray format = sniffedPhotoFormat(*bytes);
    if (format.isEmpty()) {
        QBuffer buffer;
        buffer.setData(*bytes);
        if (!buffer.open(QIODevice::ReadOnly)) return {};
        format = QImageReader::imageFormat(&buffer);
    }
    if (format.isEmpty()) return {};  // decodes as base64 but is not a picture
    return QStringLiteral("data:image/%1;base64,%2")
        .arg(QString::fromLatin1(format), QString::fromLatin1(bytes->toBase64()));
}

namespace {

// iconSvg's texts by name, colour (16 bits a channel) and stroke width.
struct IconSvgKey {
    QString name;
    quint64 color = 0;
    qreal strokeWidth = 0;
    friend bool operator==(const IconSvgKey &, const IconSvgKey &) = default;
};
// Must cover the same fields as operator==, so that equal keys hash alike.
size_t qHash(const IconSvgKey &key, size_t seed = 0) { return qHashMulti(seed, key.name, key.color, key.strokeWidth); }

} // namespace

// Every SolvaneIcon asks as it is made: the text for one look is made once
// per thread and shared afterwards. A process shows a few dozen looks; the
// bound only keeps a stream of odd colours from growing the table.
QString ThemeFacade::iconSvg(const QString &name, const QColor &color, qreal strokeWidth) const {
    constexpr qsizetype kMaxIconTexts = 512;
    // One table per thread needs no lock; the price is that each thread makes its own texts.
    thread_local QHash<IconSvgKey, QString> texts;
    // toRgb() comes first so that one colour given as HSV or as RGB finds the same entry.
    const IconSvgKey key{name, quint64(color.toRgb().rgba64()), strokeWidth};
    if (const auto it = texts.constFind(key); it != texts.constEnd()) return *it;
    // When full, the whole table is dropped rather than the oldest entry, which saves keeping any
    // order. Texts already handed out stay valid, as QString shares its data.
    if (texts.size() >= kMaxIconTexts) texts.clear();
    return *texts.insert(key, SolvaneIcon::svg(name, color, strokeWidth));
}

QString ThemeFacade::timeAgo(const QDateTime &date) const {
    // The present comes from the held clock, not the system's, so a replaced clock changes the
    // result.
    return DateTimeExtensions::timeAgo(date, m_clock->now());
}

} // namespace corvanell
