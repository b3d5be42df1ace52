// The About box: what it shows from "link.ini", what it leaves out when the file is missing, the
// libraries with their versions, and how it looks in both schemes.
#include "AboutDlg.h"
#include "AppLook.h"
#include "AppPaths.h"
#include "Notice.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

void WriteLinkIni(const QString& folder, const QByteArray& text) {
    QFile file(folder + QStringLiteral("/link.ini"));
    // QVERIFY inside a void helper returns only from the helper and marks the test failed; the
    // QFile closes, and so flushes, when it leaves the helper, before the dialog reads the file.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

class AboutDlgTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(m_folder.isValid());
        // The dialog reads link.ini from the executable folder, which init points at the temporary
        // folder; notices are recorded and answered with SafeAnswer instead of being shown.
        kvc::SetExecutableFolder(m_folder.path());
        m_notices.clear();
        kvc::SetNoticeHandler([this](const QString& text, const QString&, int buttons, int) {
            m_notices << text;
            return kvc::SafeAnswer(buttons);
        });
    }
    void cleanup() {
        // The file is removed after every test, so a test that writes no file sees it missing
        // whatever ran before.
        QFile::remove(m_folder.path() + QStringLiteral("/link.ini"));
        kvc::SetNoticeHandler({});
        kvc::SetExecutableFolder({});
    }

    void showsVersionAndLinksOfLinkIni() {
        // CRLF line endings and a key with a space, "Home page", must both be read.
        WriteLinkIni(m_folder.path(), "[Link]\r\nVersion=9.8.7\r\nHome page=https://example.org/home\r\n"
                                      "Support=https://example.org/help?topic=a&b\r\n");
        CKVAbout about;
        const auto* version = about.findChild<QLabel*>(QStringLiteral("version"));
        QVERIFY(version);
        QCOMPARE(version->text(), QStringLiteral("Version 9.8.7"));
        struct Link {
            const char* label;
            const char* address;
        };
        for (const Link& link : {Link{"homePage", "https://example.org/home"},
                                 Link{"support", "https://example.org/help?topic=a&amp;b"}}) {
            const auto* label = about.findChild<QLabel*>(QString::fromLatin1(link.label));
            QVERIFY2(label, link.label);
            QVERIFY2(label->text().contains(QStringLiteral("href=\"%1\"").arg(QLatin1String(link.address))),
                     qPrintable(label->text()));
            QVERIFY(label->openExternalLinks());
        }
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("licence"))
                    ->text()
                    .contains(QStringLiteral("GPL-2.0-or-later")));
        QVERIFY(m_notices.isEmpty());
    }

    void emptyKeyLeavesOnlyItsLineOut() {
        // An empty Version leaves out only the version label and gives one notice; the links still
        // appear. Plain \n endings are used here.
        WriteLinkIni(m_folder.path(),
                     "[Link]\nVersion=\nHome page=https://example.org/home\nSupport=https://example.org/s\n");
        CKVAbout about;
        QVERIFY(!about.findChild<QLabel*>(QStringLiteral("version")));
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("homePage")));
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("support")));
        QCOMPARE(m_notices.size(), 1);
    }

    void listsTheLibrariesInUse() {
        WriteLinkIni(m_folder.path(), "[Link]\nVersion=1.0\n");
        CKVAbout about;
        // The Qt label must equal the version string of the running library exactly.
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("library:Qt"))->text(),
                 QString::fromLatin1(qVersion()));
        // Linked into every build: each tells a version.
        for (const char* name : {"FFmpeg", "libdvdnav", "libdvdread", "opencore-amrnb"}) {
            const auto* label = about.findChild<QLabel*>(QStringLiteral("library:") + QLatin1String(name));
            QVERIFY2(label, name);
            QVERIFY2(label->text().contains(QRegularExpression(QStringLiteral("\\d+\\.\\d+"))),
                     qPrintable(label->text()));
        }
        // These two labels are only checked to exist; their text is not checked for a version.
        for (const char* name : {"x264", "LAME"})
            QVERIFY2(about.findChild<QLabel*>(QStringLiteral("library:") + QLatin1String(name)), name);
    }

    void missingLinkIniLeavesItsLinesOut() {
        CKVAbout about;
        for (const char* name : {"version", "homePage", "support"})
            QVERIFY2(!about.findChild<QLabel*>(QString::fromLatin1(name)), name);
        // One notice for the missing file, not one per line of the box.
        QCOMPARE(m_notices.size(), 1);
        QVERIFY(m_notices.first().startsWith(QStringLiteral("Cannot find ini file: ")));
        // What does not come from the file is still there.
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("licence")));
        // The application icon is expected to have a pixmap of non-zero width even without the
        // file.
        QVERIFY(about.findChild<QLabel*>(QStringLiteral("appIcon"))->pixmap().width() > 0);
    }

    void rendersInBothSchemes() {
        WriteLinkIni(m_folder.path(), "[Link]\nVersion=0.1.0\nHome page=https://kvcindermark.org/\n"
                                      "Support=https://kvcindermark.org/support/\n");
        for (const kvc::ColorScheme scheme : {kvc::ColorScheme::Light, kvc::ColorScheme::Dark}) {
            // The look is applied before the box is built, and pixel (2, 2) of the grab is
            // compared with the palette's Window colour for that scheme.
            kvc::ApplyApplicationLook(*qApp, scheme);
            CKVAbout about;
            about.show();
            QVERIFY(QTest::qWaitForWindowExposed(&about));
            const QImage shot = about.grab().toImage();
            QVERIFY(!shot.isNull());
            // The window is drawn in the scheme's window colour.
            QCOMPARE(shot.pixelColor(2, 2).rgb(), QApplication::palette().color(QPalette::Window).rgb());
            // When KVC_LOOK_SHOTS names a folder, each scheme's grab is saved there as
            // about-light.png or about-dark.png.
            const QString folder = qEnvironmentVariable("KVC_LOOK_SHOTS");
            if (!folder.isEmpty())
                shot.save(QStringLiteral("%1/about-%2.png")
                              .arg(folder, scheme == kvc::ColorScheme::Dark ? QStringLiteral("dark")
                                                                            : QStringLiteral("light")));
        }
    }

private:
    // One temporary folder serves every test of this object and is removed when the object is
    // destroyed.
    QTemporaryDir m_folder;
    QStringList m_notices;
};

QTEST_MAIN(AboutDlgTest)
#include "AboutDlgTest.moc"
