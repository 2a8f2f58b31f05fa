#pragma once

#include "core/theme/app_theme.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace corvanell {

class Clock;
class Container;
class ThemeModeState;

// The current theme's text colours, one property per text slot, so a
// binding such as `Theme.textColors.titleLarge` follows a change of mode.
class ThemeTextColors : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
#define CORVANELL_TEXT_COLOR(slot) \
    Q_PROPERTY(QColor slot READ slot NOTIFY changed) \
public: \
    QColor slot() const { return m_theme ? m_theme->textTheme.slot.color : QColor(); } \
private:
    CORVANELL_TEXT_COLOR(displayLarge)
    CORVANELL_TEXT_COLOR(displayMedium)
    CORVANELL_TEXT_COLOR(displaySmall)
    CORVANELL_TEXT_COLOR(headlineLarge)
    CORVANELL_TEXT_COLOR(headlineMedium)
    CORVANELL_TEXT_COLOR(headlineSmall)
    CORVANELL_TEXT_COLOR(titleLarge)
    CORVANELL_TEXT_COLOR(titleMedium)
    CORVANELL_TEXT_COLOR(titleSmall)
    CORVANELL_TEXT_COLOR(bodyLarge)
    CORVANELL_TEXT_COLOR(bodyMedium)
    CORVANELL_TEXT_COLOR(bodySmall)
    CORVANELL_TEXT_COLOR(labelLarge)
    CORVANELL_TEXT_COLOR(labelMedium)
    CORVANELL_TEXT_COLOR(labelSmall)
#undef CORVANELL_TEXT_COLOR

public:
    explicit ThemeTextColors(const AppTheme *theme, QObject *parent) : QObject(parent), m_theme(theme) {}

Q_SIGNALS:
    void changed();

private:
    const AppTheme *m_theme;
};

// The theme as QML sees it: the current theme's colours and settings (light
// or dark after the theme mode), the brand palette and tokens, text styles
// as fonts, and the computed values of the brand components.
class ThemeFacade : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON

    // Theme mode: 0 system, 1 light, 2 dark (ThemeModeState::Mode).
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY themeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY themeChanged)
    Q_PROPERTY(corvanell::ThemeTextColors *textColors READ textColors CONSTANT)

    Q_PROPERTY(QColor primary READ primary NOTIFY themeChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY themeChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY themeChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY themeChanged)
    Q_PROPERTY(QColor error READ error NOTIFY themeChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY themeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY themeChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY themeChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor background READ background NOTIFY themeChanged)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor topBarBackground READ topBarBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor topBarForeground READ topBarForeground NOTIFY themeChanged)
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY themeChanged)
    Q_PROPERTY(qreal cardRadius READ cardRadius NOTIFY themeChanged)
    Q_PROPERTY(QColor cardBorderColor READ cardBorderColor NOTIFY themeChanged)
    Q_PROPERTY(QColor inputFill READ inputFill NOTIFY themeChanged)
    Q_PROPERTY(QColor inputFocusedBorder READ inputFocusedBorder NOTIFY themeChanged)
    Q_PROPERTY(qreal inputRadius READ inputRadius NOTIFY themeChanged)
    Q_PROPERTY(QColor buttonBackground READ buttonBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor buttonForeground READ buttonForeground NOTIFY themeChanged)
    Q_PROPERTY(qreal buttonRadius READ buttonRadius NOTIFY themeChanged)
    Q_PROPERTY(QColor fabBackground READ fabBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor fabForeground READ fabForeground NOTIFY themeChanged)
    // The current text theme: slot name -> {font, color, lineHeight}. A plain
    // value to QML, so `Theme.textTheme.bodyMedium.font` passes the linter.
    Q_PROPERTY(QVariant textTheme READ textThemeValue NOTIFY themeChanged)

    // The fixed brand palette and the computed tokens.
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor cream READ cream CONSTANT)
    Q_PROPERTY(QColor violet READ violet CONSTANT)
    Q_PROPERTY(QColor sun READ sun CONSTANT)
    Q_PROPERTY(QColor paper READ paper CONSTANT)
    Q_PROPERTY(QColor linen READ linen CONSTANT)
    Q_PROPERTY(QColor night READ night CONSTANT)
    Q_PROPERTY(QColor deepViolet READ deepViolet CONSTANT)
    Q_PROPERTY(QColor textMuted READ textMuted CONSTANT)
    Q_PROPERTY(QColor textFaint READ textFaint CONSTANT)
    Q_PROPERTY(QColor line READ line CONSTANT)
    Q_PROPERTY(QColor textOnDark READ textOnDark CONSTANT)
    Q_PROPERTY(QColor textOnDarkMuted READ textOnDarkMuted CONSTANT)
    Q_PROPERTY(QColor lineDark READ lineDark CONSTANT)

public:
    explicit ThemeFacade(Container &container, QObject *parent = nullptr);
    // The engine's singleton, over the container set on the engine.
    static ThemeFacade *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    int mode() const;
    void setMode(int mode);
    bool dark() const { return m_theme.isDark; }
    const AppTheme &current() const { return m_theme; }

    QColor primary() const { return m_theme.primary; }
    QColor onPrimary() const { return m_theme.onPrimary; }
    QColor secondary() const { return m_theme.secondary; }
    QColor onSecondary() const { return m_theme.onSecondary; }
    QColor error() const { return m_theme.error; }
    QColor onError() const { return m_theme.onError; }
    QColor surface() const { return m_theme.surface; }
    QColor onSurface() const { return m_theme.onSurface; }
    ThemeTextColors *textColors() const { return m_textColors; }
    QColor primaryContainer() const { return m_theme.primaryContainer; }
    QColor secondaryContainer() const { return m_theme.secondaryContainer; }
    QColor background() const { return m_theme.background; }
    QColor onBackground() const { return m_theme.onBackground; }
    QColor pageBackground() const { return m_theme.pageBackground; }
    QColor topBarBackground() const { return m_theme.topBar.background; }
    QColor topBarForeground() const { return m_theme.topBar.foreground; }
    QColor cardColor() const { return m_theme.card.color; }
    qreal cardRadius() const { return m_theme.card.radius; }
    QColor cardBorderColor() const { return m_theme.card.borderColor; }
    QColor inputFill() const { return m_theme.input.fill; }
    QColor inputFocusedBorder() const { return m_theme.input.focusedBorderColor; }
    qreal inputRadius() const { return m_theme.input.radius; }
    QColor buttonBackground() const { return m_theme.filledButton.background; }
    QColor buttonForeground() const { return m_theme.filledButton.foreground; }
    qreal buttonRadius() const { return m_theme.filledButton.radius; }
    QColor fabBackground() const;
    QColor fabForeground() const;
    QVariantMap textTheme() const;
    QVariant textThemeValue() const { return textTheme(); }

    QColor ink() const;
    QColor cream() const;
    QColor violet() const;
    QColor sun() const;
    QColor paper() const;
    QColor linen() const;
    QColor night() const;
    QColor deepViolet() const;
    QColor textMuted() const;
    QColor textFaint() const;
    QColor line() const;
    QColor textOnDark() const;
    QColor textOnDarkMuted() const;
    QColor lineDark() const;

    // Brand text styles ("xsMono" ... "h1Desktop") as fonts, with their line
    // height in pixels; an optional weight and letter spacing override the style's.
    Q_INVOKABLE QFont font(const QString &style, int weight = 0, qreal letterSpacing = qQNaN()) const;
    Q_INVOKABLE qreal lineHeight(const QString &style) const;
    // The display serif; letterSpacing NaN keeps the default (-0.025 x size).
    Q_INVOKABLE QFont displayFont(qreal size, int weight = 500, bool italic = true,
                                  qreal letterSpacing = qQNaN()) const;
    // A slot of the current theme's text theme ("headlineSmall", "bodyMedium"...).
    Q_INVOKABLE QFont textFont(const QString &slot) const;
    Q_INVOKABLE qreal textLineHeight(const QString &slot) const;
    // The plain button label font (AppTypography labelLarge).
    Q_INVOKABLE QFont buttonLabelFont() const;

    Q_INVOKABLE QColor withOpacity(const QColor &color, qreal opacity) const;
    Q_INVOKABLE int hueForName(const QString &name) const;
    Q_INVOKABLE QColor oklch(qreal lightness, qreal chroma, qreal hue) const;

    // Width classes and the backdrop pictures chosen by them.
    Q_INVOKABLE QString widthClass(qreal width) const;
    Q_INVOKABLE QString backdropAsset(qreal width) const;
    Q_INVOKABLE QString heroAsset(const QString &tone, qreal width) const;
    // A backdrop picture's size when decoded for `decodeSize`, and the part
    // of it visible in `area` at `alignment` (the "?crop=" of its source).
    Q_INVOKABLE QSize backdropDecodedSize(const QString &asset, const QSizeF &decodeSize) const;
    Q_INVOKABLE QRect backdropCrop(const QSizeF &decoded, const QSizeF &area, qreal alignment) const;

    // Agent avatar: initials, disc colours {base, highlight, shade}, sizes.
    Q_INVOKABLE QString agentInitials(const QString &name) const;
    Q_INVOKABLE QVariantMap agentDisc(const QString &name) const;
    Q_INVOKABLE int agentInitialsFontSize(const QString &initials, qreal size) const;
    Q_INVOKABLE qreal agentRingWidth(qreal size) const;
    Q_INVOKABLE QColor agentStatusColor(const QString &status) const;  // online, idle, offline
    Q_INVOKABLE QColor agentGapColor(const QString &tone) const;      // light, dark

    // Generic avatar: initials, colour, and the photo as a data URL ("" when
    // the text is absent or does not decode to an image).
    Q_INVOKABLE QString avatarInitials(const QString &name) const;
    Q_INVOKABLE QColor avatarColor(const QString &name, const QColor &given = QColor()) const;
    Q_INVOKABLE QString avatarPhotoUrl(const QString &base64) const;

    Q_INVOKABLE QString iconSvg(const QString &name, const QColor &color, qreal strokeWidth) const;
    Q_INVOKABLE QString timeAgo(const QDateTime &date) const;

Q_SIGNALS:
    void themeChanged();

private:
    void refresh();
    QPointer<ThemeModeState> m_mode;
    std::shared_ptr<ThemeModeState> m_modeHeld;
    std::shared_ptr<Clock> m_clock;
    AppTheme m_theme;
    ThemeTextColors *m_textColors = new ThemeTextColors(&m_theme, this);
};

} // namespace corvanell
