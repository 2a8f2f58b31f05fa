/*
 * Sorts a window width into one of three classes and picks a name or an image path by class. Both
 * asset functions go through widthClassFor, so the breakpoints are kept in one place.
 */
#include "core/theme/width_class.h"

namespace corvanell {

WidthClass widthClassFor(qreal width) {
    // Tested from narrow to wide, so a bound belongs to the wider class: 599.5 is mobile, 600 is
    // tablet, 1100 is desktop.
    if (width < 600) return WidthClass::mobile;
    if (width < 1100) return WidthClass::tablet;
    return WidthClass::desktop;
}

QString widthClassName(WidthClass c) {
    switch (c) {
    case WidthClass::mobile: return QStringLiteral("mobile");
    case WidthClass::tablet: return QStringLiteral("tablet");
    case WidthClass::desktop: break;
    }
    return QStringLiteral("desktop");
}

QString backdropAssetFor(qreal width) {
    switch (widthClassFor(width)) {
    case WidthClass::mobile: return QStringLiteral("assets/branding/solvane/bg-mobile.png");
    case WidthClass::tablet: return QStringLiteral("assets/branding/solvane/bg-tablet.png");
    case WidthClass::desktop: break;
    }
    return QStringLiteral("assets/branding/solvane/bg-desktop-wide.png");
}

QString heroAssetFor(bool darkTone, qreal width) {
    // The light tone has a single banner, so the width matters only for the dark one.
    if (!darkTone) return QStringLiteral("assets/branding/solvane/bg-linen-banner.png");
    switch (widthClassFor(width)) {
    case WidthClass::mobile: return QStringLiteral("assets/branding/solvane/bg-mobile.png");
    case WidthClass::tablet: return QStringLiteral("assets/branding/solvane/bg-tablet.png");
    case WidthClass::desktop: break;
    }
    return QStringLiteral("assets/branding/solvane/bg-desktop.png");
}

} // namespace corvanell
