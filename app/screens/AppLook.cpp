/*
 * Builds the application's light or dark look and installs it. ColorsFor turns one of two shade
 * tables into a QPalette plus the sheet tokens the palette cannot express, and StyleSheetFor
 * substitutes those tokens into the resource style sheet. ApplyApplicationLook then installs
 * Fusion, the palette (for tool tips too), the sheet and the window icon, in that order.
 * DesktopPalette keeps the desktop's palette from before the first replacement, so
 * DesktopColorScheme can still judge the desktop afterwards. SetWindowSkin re-polishes one window
 * so the sheet's kvcSkin selectors take effect.
 */
#include "AppLook.h"

#include "AppIcon.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleHints>
#include <QToolTip>
#include <QWidget>

#include <utility>
#include <vector>

namespace kvc {

namespace {

// Written only by ApplyApplicationLook, after the whole look has been installed, and read by
// AppliedColorScheme.
ColorScheme g_applied = ColorScheme::Light;

// What a scheme sets beyond the palette: the shades of the accent and the disabled colours the
// sheet cannot derive from palette roles (palette(...) in a sheet always reads the active group).
struct SchemeColors {
    QPalette palette;
    std::vector<std::pair<QString, QString>> sheetTokens;
};

// One scheme's colours as literal strings: QColor parses them when ColorsFor builds the palette,
// and the sheet tokens copy them unparsed. ColorsFor reads every field of the chosen table without
// a check, so kLight and kDark must each set all of them.
struct Shades {
    const char* window;
    const char* text;
    const char* base;
    const char* alternateBase;
    const char* button;
    const char* light;
    const char* midlight;
    const char* mid;
    const char* dark;
    const char* shadow;
    const char* accent;
    const char* accentHover;
    const char* accentPressed;
    const char* link;
    const char* linkVisited;
    const char* toolTipBase;
    const char* toolTipText;
    const char* placeholder;
    const char* disabledText;
    const char* disabledBase;
    const char* disabledAccent;
    const char* viewHover;
    const char* strongLine;
    const char* arrows; // the suffix of the arrow images drawn for this scheme
};

// Ember orange as the accent in both schemes, on neutral greys with a faint blue cast.
constexpr Shades kLight{
    .window = "#f3f4f6",
    .text = "#1d2127",
    .base = "#ffffff",
    .alternateBase = "#f6f7f9",
    .button = "#fdfdfe",
    .light = "#ffffff",
    .midlight = "#e6e9ed",
    .mid = "#c6cbd3",
    .dark = "#9aa1ac",
    .shadow = "#5c636e",
    .accent = "#c75a22",
    .accentHover = "#b34f1c",
    .accentPressed = "#9c4417",
    .link = "#b4501c",
    .linkVisited = "#8a4a9c",
    .toolTipBase = "#2a2e35",
    .toolTipText = "#f3f4f6",
    .placeholder = "#878e99",
    .disabledText = "#a2a8b2",
    .disabledBase = "#f0f1f4",
    .disabledAccent = "#e2b39a",
    .viewHover = "#eef0f3",
    .strongLine = "#9aa1ac",
    .arrows = "light",
};
constexpr Shades kDark{
    .window = "#1f2227",
    .text = "#e4e6ea",
    .base = "#17191d",
    .alternateBase = "#1b1e22",
    .button = "#2b2f36",
    .light = "#454b55",
    .midlight = "#353a42",
    .mid = "#4a505a",
    .dark = "#101216",
    .shadow = "#000000",
    .accent = "#d06a30",
    .accentHover = "#dc7a41",
    .accentPressed = "#e68b55",
    .link = "#f0955f",
    .linkVisited = "#c89ae0",
    .toolTipBase = "#eceef1",
    .toolTipText = "#1d2127",
    .placeholder = "#7d848f",
    .disabledText = "#6b717b",
    .disabledBase = "#212429",
    .disabledAccent = "#6e4330",
    .viewHover = "#24272d",
    .strongLine = "#6b717b",
    .arrows = "dark",
};

// Picks kDark for Dark and kLight for any other value. setColor(role, colour) sets that role in
// every colour group, so the calls below fill the active, inactive and disabled groups alike.
SchemeColors ColorsFor(ColorScheme scheme) {
    const Shades& s = scheme == ColorScheme::Dark ? kDark : kLight;
    QPalette p;
    auto set = [&p](QPalette::ColorRole role, const char* color) { p.setColor(role, QColor(color)); };
    set(QPalette::Window, s.window);
    set(QPalette::WindowText, s.text);
    set(QPalette::Base, s.base);
    set(QPalette::AlternateBase, s.alternateBase);
    set(QPalette::Text, s.text);
    set(QPalette::Button, s.button);
    set(QPalette::ButtonText, s.text);
    set(QPalette::BrightText, "#ffffff");
    set(QPalette::Light, s.light);
    set(QPalette::Midlight, s.midlight);
    set(QPalette::Mid, s.mid);
    set(QPalette::Dark, s.dark);
    set(QPalette::Shadow, s.shadow);
    set(QPalette::Highlight, s.accent);
    set(QPalette::HighlightedText, "#ffffff");
    set(QPalette::Link, s.link);
    set(QPalette::LinkVisited, s.linkVisited);
    set(QPalette::ToolTipBase, s.toolTipBase);
    set(QPalette::ToolTipText, s.toolTipText);
    set(QPalette::PlaceholderText, s.placeholder);
    // These Disabled-only calls must come after the all-groups calls above, or those calls would
    // overwrite the disabled colours again.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(s.disabledText));
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(s.disabledBase));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(s.disabledBase));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(s.disabledAccent));
    // Each token is a literal marker in the sheet. The arrow tokens become resource paths: with
    // arrows "dark", "@chevron-down@" becomes ":/style/chevron-down-dark.svg". "@secondary-text@"
    // reuses the placeholder shade.
    return {p,
            {{QStringLiteral("@accent-hover@"), s.accentHover},
             {QStringLiteral("@accent-pressed@"), s.accentPressed},
             {QStringLiteral("@disabled-text@"), s.disabledText},
             {QStringLiteral("@disabled-base@"), s.disabledBase},
             {QStringLiteral("@disabled-accent@"), s.disabledAccent},
             {QStringLiteral("@view-hover@"), s.viewHover},
             {QStringLiteral("@secondary-text@"), s.placeholder},
             {QStringLiteral("@tooltip-base@"), s.toolTipBase},
             {QStringLiteral("@tooltip-text@"), s.toolTipText},
             {QStringLiteral("@strong-line@"), s.strongLine},
             {QStringLiteral("@chevron-down@"), QStringLiteral(":/style/chevron-down-%1.svg").arg(s.arrows)},
             {QStringLiteral("@chevron-up@"), QStringLiteral(":/style/chevron-up-%1.svg").arg(s.arrows)}}};
}

// The palette the desktop gave the application, kept from before our look first replaced it.
const QPalette& DesktopPalette() {
    // A function-local static is initialised on the first call only. That first call must
    // therefore happen before QApplication::setPalette replaces the palette, or the snapshot would
    // hold our own colours.
    static const QPalette palette = QGuiApplication::palette();
    return palette;
}

QString StyleSheetFor(const SchemeColors& colors) {
    QFile file(QStringLiteral(":/style/kvcindermark.qss"));
    // A missing resource yields an empty sheet, and setStyleSheet treats an empty sheet as no
    // sheet, so Fusion and the palette still apply.
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("The application's style sheet is missing from the resources");
        return {};
    }
    QString sheet = QString::fromUtf8(file.readAll());
    // Each token replaces every occurrence of its marker, in the vector's order. A token the sheet
    // does not use changes nothing, and a marker with no token stays in the sheet as written.
    for (const auto& [token, color] : colors.sheetTokens)
        sheet.replace(token, color);
    return sheet;
}

} // namespace

ColorScheme DesktopColorScheme() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    switch (QGuiApplication::styleHints()->colorScheme()) {
    case Qt::ColorScheme::Dark:
        return ColorScheme::Dark;
    case Qt::ColorScheme::Light:
        return ColorScheme::Light;
    // Qt::ColorScheme::Unknown, and any other value, falls through to the palette test below.
    default:
        break;
    }
#endif
    const QPalette& desktop = DesktopPalette();
    // The scheme is Dark when the window background is less light than its text. For example, a
    // window lightness of 30 against text at 230 gives Dark; equal lightness counts as Light.
    return desktop.color(QPalette::Window).lightness() < desktop.color(QPalette::WindowText).lightness()
               ? ColorScheme::Dark
               : ColorScheme::Light;
}

void ApplyApplicationLook(QApplication& app, ColorScheme scheme) {
    // Called only for its side effect: it captures the desktop palette before setPalette below
    // replaces it, so later DesktopColorScheme calls still see the desktop's colours.
    DesktopPalette();
    // If Fusion cannot be created, the current style stays, and the palette and sheet are still
    // applied over it.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    const SchemeColors colors = ColorsFor(scheme);
    QApplication::setPalette(colors.palette);
    // Tool tips keep a palette of their own, so they are given the same one.
    QToolTip::setPalette(colors.palette);
    app.setStyleSheet(StyleSheetFor(colors));
    QApplication::setWindowIcon(AppIcon(QStringLiteral("kvcindermark")));
    g_applied = scheme;
}

void ApplyApplicationLook(QApplication& app) {
    ApplyApplicationLook(app, DesktopColorScheme());
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // The flag stops a second call of this overload from connecting again, which would re-apply
    // the look twice on each change. Because app is the context object, the connection goes away
    // with app, and so does the lambda's reference to it.
    static bool following = false;
    if (!following) {
        following = true;
        QObject::connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, &app,
                         [&app] { ApplyApplicationLook(app, DesktopColorScheme()); });
    }
#endif
}

ColorScheme AppliedColorScheme() {
    return g_applied;
}

void SetWindowSkin(QWidget& window, WindowSkin skin) {
    // Any skin other than MainDialog is written as "GenDialog".
    window.setProperty("kvcSkin", skin == WindowSkin::MainDialog ? QStringLiteral("MainDialog")
                                                                 : QStringLiteral("GenDialog"));
    // A plain QWidget paints a sheet's background only with this attribute.
    window.setAttribute(Qt::WA_StyledBackground, true);
    // Unpolish followed by polish makes the style evaluate the sheet again for this window.
    // Changing a dynamic property does not do that by itself, so without these two calls a window
    // that is already polished would keep its old skin.
    window.style()->unpolish(&window);
    window.style()->polish(&window);
}

} // namespace kvc
