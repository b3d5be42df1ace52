// The application's look: the desktop's scheme, the style sheet in both schemes (no parse
// warnings, the accent and the skins reach the widgets) and the icons (every one renders, follows
// the palette, and every name the code asks for exists).
#include "AppIcon.h"
#include "AppLook.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStyleHints>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolTip>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

// Registering the scheme type lets sheetStylesEveryControl_data use it as a QTest column and
// QFETCH read it.
Q_DECLARE_METATYPE(kvc::ColorScheme)

namespace {

// Every Qt message logged while the handler is installed; init clears it before each test.
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void RecordMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    g_messages << text;
    // Each message is passed on to the handler that was installed before, so normal output is
    // kept.
    g_previousHandler(type, context, text);
}

QStringList IconNames() {
    QStringList names;
    // Icons in sub-folders (the profile picker's) are named with their folder: "profiles/arrow".
    const QDir root(QStringLiteral(":/icons"));
    QDirIterator it(root.path(), {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = root.relativeFilePath(it.next());
        // Paths are relative to :/icons and lose their four-character ".svg", so
        // ":/icons/profiles/arrow.svg" becomes "profiles/arrow".
        names << path.left(path.size() - 4);
    }
    names.sort();
    return names;
}

// Each of red, green and blue must be within the tolerance; alpha is not compared.
bool Near(const QColor& a, const QColor& b, int tolerance = 8) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

QString Describe(const QColor& c) {
    // The #AARRGGBB form is used in failure messages.
    return c.name(QColor::HexArgb);
}

QToolButton* IconButton(const QString& icon) {
    // The button has no parent here; adding it to a layout later reparents it into the window.
    auto* button = new QToolButton;
    button->setIcon(kvc::AppIcon(icon));
    button->setIconSize(QSize(24, 24));
    return button;
}

// One of every kind of control the screens and dialogs use, for the sheet to style.
struct Gallery {
    std::unique_ptr<QDialog> dialog = std::make_unique<QDialog>();
    // Only the default button is kept, so its fill can be sampled against the Highlight colour;
    // every other control is owned by the dialog through the layouts.
    QPushButton* defaultButton = nullptr;

    Gallery() {
        kvc::SetWindowSkin(*dialog, kvc::WindowSkin::GenDialog);
        dialog->setWindowTitle(QStringLiteral("Gallery"));
        auto* layout = new QVBoxLayout(dialog.get());

        auto* tools = new QHBoxLayout;
        for (const char* name : {"open-disc", "play", "pause", "stop", "record", "crop", "settings"}) {
            tools->addWidget(IconButton(QString::fromLatin1(name)));
        }
        QToolButton* checkedTool = IconButton(QStringLiteral("switch-screen"));
        checkedTool->setCheckable(true);
        checkedTool->setChecked(true);
        tools->addWidget(checkedTool);
        QToolButton* disabledTool = IconButton(QStringLiteral("convert"));
        disabledTool->setEnabled(false);
        tools->addWidget(disabledTool);
        tools->addStretch();
        layout->addLayout(tools);

        auto* group = new QGroupBox(QStringLiteral("Output"));
        auto* form = new QVBoxLayout(group);
        auto* combo = new QComboBox;
        combo->addItems({QStringLiteral("MP4 - H.264 Video"), QStringLiteral("AVI - Xvid Video")});
        form->addWidget(combo);
        auto* edit = new QLineEdit;
        edit->setPlaceholderText(QStringLiteral("Output folder"));
        form->addWidget(edit);
        auto* spin = new QSpinBox;
        spin->setValue(2);
        form->addWidget(spin);
        auto* checks = new QHBoxLayout;
        auto* checked = new QCheckBox(QStringLiteral("Checked"));
        checked->setChecked(true);
        checks->addWidget(checked);
        checks->addWidget(new QCheckBox(QStringLiteral("Unchecked")));
        auto* radio = new QRadioButton(QStringLiteral("Radio"));
        radio->setChecked(true);
        checks->addWidget(radio);
        auto* disabledCheck = new QCheckBox(QStringLiteral("Disabled"));
        disabledCheck->setChecked(true);
        disabledCheck->setEnabled(false);
        checks->addWidget(disabledCheck);
        form->addLayout(checks);
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setValue(40);
        form->addWidget(slider);
        auto* progress = new QProgressBar;
        progress->setValue(60);
        form->addWidget(progress);
        layout->addWidget(group);

        auto* tabs = new QTabWidget;
        auto* tree = new QTreeWidget;
        tree->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("Length"), QStringLiteral("Status")});
        tree->setRootIsDecorated(false);
        tree->setAlternatingRowColors(true);
        // Twelve rows: rows 3, 6, 9 and 12 are checked, and rows 4, 8 and 12 get the "failed" icon
        // while the rest get "complete".
        for (int i = 1; i <= 12; ++i) {
            auto* item = new QTreeWidgetItem(
                tree, {QStringLiteral("Title %1").arg(i), QStringLiteral("0:%1:00").arg(10 + i), QString()});
            item->setCheckState(0, i % 3 ? Qt::Unchecked : Qt::Checked);
            item->setIcon(2, kvc::AppIcon(i % 4 ? QStringLiteral("complete") : QStringLiteral("failed")));
        }
        // Making the second row current gets a selected row drawn.
        tree->setCurrentItem(tree->topLevelItem(1));
        tree->setMinimumHeight(160);
        tabs->addTab(tree, QStringLiteral("Titles"));
        tabs->addTab(new QLabel(QStringLiteral("Chapters")), QStringLiteral("Chapters"));
        layout->addWidget(tabs);

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        auto* disabled = new QPushButton(QStringLiteral("Disabled"));
        disabled->setEnabled(false);
        buttons->addWidget(disabled);
        buttons->addWidget(new QPushButton(QStringLiteral("Cancel")));
        defaultButton = new QPushButton(QStringLiteral("Start"));
        defaultButton->setDefault(true);
        buttons->addWidget(defaultButton);
        layout->addLayout(buttons);
        dialog->resize(520, 600);
    }
};

// A main screen: a tool bar, an empty content area and the player's controls.
struct MainScreen {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // The content widget is a raw pointer that the layout reparents into the window; its centre is
    // later sampled to check that an empty area is drawn in the Base colour.
    QWidget* content = new QWidget;

    MainScreen() {
        kvc::SetWindowSkin(*window, kvc::WindowSkin::MainDialog);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* toolBar = new QToolBar;
        toolBar->setIconSize(QSize(24, 24));
        toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toolBar->addAction(kvc::AppIcon(QStringLiteral("open-disc")), QStringLiteral("Open Disc"));
        toolBar->addAction(kvc::AppIcon(QStringLiteral("open-folder")), QStringLiteral("Open Folder"));
        toolBar->addSeparator();
        toolBar->addAction(kvc::AppIcon(QStringLiteral("profile")), QStringLiteral("Profile"));
        toolBar->addAction(kvc::AppIcon(QStringLiteral("switch-screen")), QStringLiteral("Title List"));
        layout->addWidget(toolBar);
        content->setMinimumHeight(120);
        layout->addWidget(content, 1);
        auto* controls = new QHBoxLayout;
        controls->setContentsMargins(8, 4, 8, 8);
        for (const char* name : {"play", "stop", "previous-chapter", "next-chapter", "disc-menu", "record"}) {
            controls->addWidget(IconButton(QString::fromLatin1(name)));
        }
        controls->addWidget(new QSlider(Qt::Horizontal), 1);
        controls->addWidget(IconButton(QStringLiteral("volume")));
        layout->addLayout(controls);
        window->resize(560, 260);
    }
};

// A window that is never exposed gives a null image, which the callers check.
QImage Shown(QWidget& widget) {
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget))
        return {};
    return widget.grab().toImage();
}

void SaveShot(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("KVC_LOOK_SHOTS");
    if (!folder.isEmpty())
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Every icon at 16, 24 and 32 px and disabled at 24 px, one row each, on the window colour.
QImage IconSheet(const QStringList& names) {
    // Each cell is 40 px: the 16, 24 and 32 px icons are centred in the first three, (40 - 16) / 2
    // = 12 px in for the smallest, and the disabled 24 px copy is 8 px in, (40 - 24) / 2, in the
    // fourth.
    const int cell = 40;
    QImage sheet(cell * 4, cell * int(names.size()), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QApplication::palette().color(QPalette::Window));
    QPainter painter(&sheet);
    for (int row = 0; row < names.size(); ++row) {
        const QIcon icon = kvc::AppIcon(names[row]);
        int column = 0;
        for (const int size : {16, 24, 32})
            icon.paint(&painter, QRect(column++ * cell + (cell - size) / 2, row * cell + (cell - size) / 2,
                                       size, size));
        icon.paint(&painter, QRect(column * cell + 8, row * cell + 8, 24, 24), Qt::AlignCenter,
                   QIcon::Disabled);
    }
    return sheet;
}

QString SchemeName(kvc::ColorScheme scheme) {
    return scheme == kvc::ColorScheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace

class AppLookTest : public QObject {
    Q_OBJECT
private slots:
    // The recording handler is installed once for the whole test object and the previous one is
    // put back at the end.
    void initTestCase() { g_previousHandler = qInstallMessageHandler(RecordMessage); }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }
    void init() { g_messages.clear(); }

    // Runs first: the desktop's palette is read before any look replaces it.
    void desktopSchemeFollowsTheDesktopPalette() {
        // Setting a dark Window and WindowText palette on the application is what
        // DesktopColorScheme is expected to read as Dark.
        QPalette dark;
        dark.setColor(QPalette::Window, QColor("#202020"));
        dark.setColor(QPalette::WindowText, QColor("#f0f0f0"));
        QApplication::setPalette(dark);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        // On Qt 6.5 and later the test is skipped when the style hints report a known scheme, so
        // only the palette path is checked here.
        if (QGuiApplication::styleHints()->colorScheme() != Qt::ColorScheme::Unknown)
            QSKIP("The platform reports its own scheme");
#endif
        QCOMPARE(kvc::DesktopColorScheme(), kvc::ColorScheme::Dark);
        // Our own light look does not change what the desktop asked for.
        kvc::ApplyApplicationLook(*qApp, kvc::ColorScheme::Light);
        QCOMPARE(kvc::DesktopColorScheme(), kvc::ColorScheme::Dark);
        QCOMPARE(kvc::AppliedColorScheme(), kvc::ColorScheme::Light);
    }

    void sheetStylesEveryControl_data() {
        QTest::addColumn<kvc::ColorScheme>("scheme");
        QTest::newRow("light") << kvc::ColorScheme::Light;
        QTest::newRow("dark") << kvc::ColorScheme::Dark;
    }
    void sheetStylesEveryControl() {
        QFETCH(kvc::ColorScheme, scheme);
        kvc::ApplyApplicationLook(*qApp, scheme);
        QCOMPARE(kvc::AppliedColorScheme(), scheme);
        QVERIFY(!qApp->styleSheet().isEmpty());
        QCOMPARE(QApplication::windowIcon().name(), QStringLiteral("kvcindermark"));
        // The sheet uses '@' tokens for colours; any '@' left in the applied sheet means a token
        // was not replaced.
        QVERIFY2(!qApp->styleSheet().contains(QLatin1Char('@')),
                 "a colour token of the sheet was left unset");

        Gallery gallery;
        const QImage shot = Shown(*gallery.dialog);
        QVERIFY(!shot.isNull());
        QMenu menu;
        QAction* openDisc =
            menu.addAction(kvc::AppIcon(QStringLiteral("open-disc")), QStringLiteral("Open Disc"));
        menu.addAction(kvc::AppIcon(QStringLiteral("open-folder")), QStringLiteral("Open DVD Folder"));
        menu.addSeparator();
        menu.addAction(QStringLiteral("Disabled"))->setEnabled(false);
        menu.setActiveAction(openDisc);
        const QImage menuShot = Shown(menu);
        SaveShot(shot, QStringLiteral("gallery-") + SchemeName(scheme));
        SaveShot(menuShot, QStringLiteral("menu-") + SchemeName(scheme));
        QToolTip::showText(gallery.dialog->mapToGlobal(QPoint(20, 20)), QStringLiteral("Open a DVD drive"),
                           gallery.dialog.get());
        QWidget* tip = nullptr;
        // The tool tip is found among the top-level widgets by its class name, QTipLabel, and must
        // be visible; the last match found wins.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QTipLabel") && widget->isVisible())
                tip = widget;
        }
        QVERIFY(tip);
        const QImage tipShot = tip->grab().toImage();
        SaveShot(tipShot, QStringLiteral("tooltip-") + SchemeName(scheme));
        QToolTip::hideText();

        // Any "Could not parse" warning logged while the gallery, menu and tool tip were built and
        // shown fails the test.
        for (const QString& message : std::as_const(g_messages))
            QVERIFY2(!message.contains(QStringLiteral("Could not parse")), qPrintable(message));

        const QPalette palette = QApplication::palette();
        // The pixel 2 px in from the bottom-left corner is dialog background, clear of any
        // control.
        const QColor dialogBackground = shot.pixelColor(2, shot.height() - 2);
        QVERIFY2(Near(dialogBackground, palette.color(QPalette::Window)),
                 qPrintable(Describe(dialogBackground)));
        const QRect start = gallery.defaultButton->geometry();
        // The sample is 3 px below the button's top edge, inside the fill and clear of the border.
        const QColor startFill = shot.pixelColor(start.center().x(), start.top() + 3);
        QVERIFY2(Near(startFill, palette.color(QPalette::Highlight)), qPrintable(Describe(startFill)));

        MainScreen main;
        const QImage mainShot = Shown(*main.window);
        SaveShot(mainShot, QStringLiteral("main-") + SchemeName(scheme));
        const QPoint inside = main.content->geometry().center();
        const QColor mainBackground = mainShot.pixelColor(inside);
        QVERIFY2(Near(mainBackground, palette.color(QPalette::Base)), qPrintable(Describe(mainBackground)));
        // Base must differ from Window, or the content check above could not tell the content area
        // from the window.
        QVERIFY(palette.color(QPalette::Base) != palette.color(QPalette::Window));
        // Tool tips stand out from the window in either scheme.
        const QColor tipBackground = tipShot.pixelColor(tipShot.width() / 2, 2);
        QVERIFY2(Near(tipBackground, palette.color(QPalette::ToolTipBase)),
                 qPrintable(Describe(tipBackground)));
        // Lightness runs from 0 to 255, so a difference above 100 means a clearly lighter or
        // darker tip in either scheme.
        QVERIFY(qAbs(palette.color(QPalette::ToolTipBase).lightness() -
                     palette.color(QPalette::Window).lightness()) > 100);
    }

    void everyIconRendersInBothSchemes() {
        const QStringList names = IconNames();
        QVERIFY(names.contains(QStringLiteral("kvcindermark")));
        for (const kvc::ColorScheme scheme : {kvc::ColorScheme::Light, kvc::ColorScheme::Dark}) {
            kvc::ApplyApplicationLook(*qApp, scheme);
            const QPalette palette = QApplication::palette();
            SaveShot(IconSheet(names), QStringLiteral("icons-") + SchemeName(scheme));
            for (const QString& name : names) {
                const QIcon icon = kvc::AppIcon(name);
                QVERIFY2(!icon.isNull(), qPrintable(name));
                for (const int size : {16, 32}) {
                    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                        // The pixmap is requested at a device pixel ratio of 1.0, so the image
                        // size equals the requested size.
                        const QImage image = icon.pixmap(QSize(size, size), 1.0, mode).toImage();
                        const QString where = QStringLiteral("%1 at %2 px, %3, mode %4")
                                                  .arg(name)
                                                  .arg(size)
                                                  .arg(SchemeName(scheme))
                                                  .arg(mode);
                        QCOMPARE(image.size(), QSize(size, size));
                        int opaque = 0;
                        bool onlyTintOrGrey = true;
                        const QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
                        for (int y = 0; y < size; ++y) {
                            for (int x = 0; x < size; ++x) {
                                const QColor c = image.pixelColor(x, y);
                                // Pixels with alpha below 100 are ignored; the others count as
                                // drawn and are checked for colour.
                                if (c.alpha() < 100)
                                    continue;
                                ++opaque;
                                const bool grey =
                                    qAbs(c.red() - c.green()) <= 4 && qAbs(c.green() - c.blue()) <= 4;
                                if (!grey && !Near(c, disabled, 12))
                                    onlyTintOrGrey = false;
                            }
                        }
                        // A drawing covers a fair part of its square, even at 16 px.
                        QVERIFY2(opaque >= size * size / 16, qPrintable(where));
                        // Disabled: the lines in the disabled tint, anything coloured in grey.
                        if (mode == QIcon::Disabled)
                            QVERIFY2(onlyTintOrGrey, qPrintable(where));
                    }
                }
            }
        }
    }

    void lineIconsTakeTheTextColour() {
        for (const kvc::ColorScheme scheme : {kvc::ColorScheme::Light, kvc::ColorScheme::Dark}) {
            kvc::ApplyApplicationLook(*qApp, scheme);
            const QColor text = QApplication::palette().color(QPalette::WindowText);
            // At 24 px the stop square's outline runs down x = 5, so (5, 12) lies on the line and
            // (12, 12) in the empty middle.
            const QImage image = kvc::AppIcon(QStringLiteral("stop")).pixmap(QSize(24, 24)).toImage();
            // The square's left edge runs through x = 5 from y = 7 to 17.
            const QColor edge = image.pixelColor(5, 12);
            QVERIFY2(Near(edge, text) && edge.alpha() == 255, qPrintable(Describe(edge)));
            // A transparent centre shows the square is drawn as an outline, not filled.
            QCOMPARE(image.pixelColor(12, 12).alpha(), 0);
        }
    }

    void iconsAreSharpAtDoubleScale() {
        kvc::ApplyApplicationLook(*qApp, kvc::ColorScheme::Light);
        // At a scale of 2 the pixmap has 48 by 48 device pixels and a ratio of 2, so the icon is
        // drawn at full resolution rather than scaled up.
        const QPixmap pixmap = kvc::AppIcon(QStringLiteral("stop")).pixmap(QSize(24, 24), 2.0);
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        QCOMPARE(pixmap.size(), QSize(48, 48));
    }

    void everyIconNamedInTheCodeExists() {
        // The pattern matches AppIcon("name"), AppIcon(QStringLiteral("name")) and u"name" forms
        // and captures the name; a call whose name is built from a variable is not seen.
        static const QRegularExpression call(
            QStringLiteral("AppIcon\\(\\s*(?:QStringLiteral\\(\\s*)?u?\"([^\"]+)\""));
        const QStringList names = IconNames();
        int calls = 0;
        // KVC_SOURCE_DIR is a macro string that is joined to "/app" at compile time; the header
        // and source files under it are scanned.
        QDirIterator it(QStringLiteral(KVC_SOURCE_DIR "/app"),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch& match : call.globalMatch(source)) {
                ++calls;
                QVERIFY2(
                    names.contains(match.captured(1)),
                    qPrintable(
                        QStringLiteral("%1 asks for icon \"%2\"").arg(file.fileName(), match.captured(1))));
            }
        }
        // At least one match is required, so a pattern that matched nothing cannot pass by finding
        // no names to check.
        QVERIFY(calls > 0);
    }

    void unknownIconIsNull() {
        // QTest fails the test if the expected warning naming the icon is not logged, so an
        // unknown name must both warn and give a null icon.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no-such-icon")));
        QVERIFY(kvc::AppIcon(QStringLiteral("no-such-icon")).isNull());
    }
};

QTEST_MAIN(AppLookTest)
#include "AppLookTest.moc"
