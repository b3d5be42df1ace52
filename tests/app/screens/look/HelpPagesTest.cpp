// The help pages: no broken links among them, every page reachable from the start page, and
// OpenHelpPage opening the copies beside the executables or saying why it cannot.
#include "AppPaths.h"
#include "HelpPages.h"
#include "Notice.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// The local targets of a page's href and src attributes (no web addresses, no bare anchors).
QStringList LocalLinks(const QString& pagePath) {
    // An unreadable page yields an empty list rather than an error.
    QFile file(pagePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only double-quoted href and src values are captured; single-quoted or unquoted ones are not
    // seen.
    static const QRegularExpression attribute(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
    QStringList links;
    for (const QRegularExpressionMatch& match : attribute.globalMatch(QString::fromUtf8(file.readAll()))) {
        const QString target = match.captured(1);
        // Skips empty targets, bare fragments and anything whose scheme has two or more letters,
        // such as http; a one-letter scheme, as a drive letter would parse, still counts as local.
        if (target.isEmpty() || target.startsWith(QLatin1Char('#')) || QUrl(target).scheme().size() > 1)
            continue;
        links << target;
    }
    return links;
}

// Pages are checked in the source tree, at a path joined at compile time from the KVC_SOURCE_DIR
// macro; the opening test below uses the runtime copy instead.
const QString kSourceHelp = QStringLiteral(KVC_SOURCE_DIR "/help");

} // namespace

// Registered as the handler for file URLs, so QDesktopServices calls open by name with each URL;
// the URL is recorded and nothing is launched.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class HelpPagesTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_notices.clear();
        // Every notice raised during a test is recorded by its text and answered with
        // kvc::SafeAnswer for the buttons it offers.
        kvc::SetNoticeHandler([this](const QString& text, const QString&, int buttons, int) {
            m_notices << text;
            return kvc::SafeAnswer(buttons);
        });
    }
    void cleanup() {
        // Resetting all three keeps one test's handler and folder from reaching the next; the file
        // handler must go because each recorder is destroyed at the end of its test function.
        kvc::SetNoticeHandler({});
        kvc::SetExecutableFolder({});
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void noPageHasABrokenLink() {
        const QStringList pages = QDir(kSourceHelp).entryList({QStringLiteral("*.html")}, QDir::Files);
        QVERIFY(pages.contains(QStringLiteral("overview.html")));
        for (const QString& page : pages) {
            const QStringList links = LocalLinks(kSourceHelp + QLatin1Char('/') + page);
            // Every page must load help.css; the page name is the failure message.
            QVERIFY2(links.contains(QStringLiteral("help.css")), qPrintable(page));
            for (const QString& link : links) {
                // The anchor is cut off so that page.html#part is checked as the file page.html.
                const QString target = kSourceHelp + QLatin1Char('/') + link.section(QLatin1Char('#'), 0, 0);
                QVERIFY2(QFileInfo(target).isFile(), qPrintable(page + QStringLiteral(" links to ") + link));
            }
        }
    }

    void overviewLinksEveryPage() {
        const QStringList linked = LocalLinks(kSourceHelp + QStringLiteral("/overview.html"));
        for (const QString& page : QDir(kSourceHelp).entryList({QStringLiteral("*.html")}, QDir::Files)) {
            // Every page other than the start page must be linked from overview.html directly, not
            // only through another page.
            if (page != QLatin1String("overview.html"))
                QVERIFY2(linked.contains(page), qPrintable(page));
        }
    }

    void opensEveryLinkedPageBesideTheExecutables() {
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        // Help is looked up beside this folder, here the build's runtime directory.
        kvc::SetExecutableFolder(QStringLiteral(KVC_RUNTIME_DIR));
        // With no argument, OpenHelpPage opens overview.html.
        QVERIFY(kvc::OpenHelpPage());
        QCOMPARE(recorder.opened.last(),
                 QUrl::fromLocalFile(QStringLiteral(KVC_RUNTIME_DIR "/help/overview.html")));
        const QStringList links = LocalLinks(kvc::HelpPagePath(QStringLiteral("overview.html")));
        // Requiring more than three links keeps the loop below from passing on an empty or nearly
        // empty list.
        QVERIFY(links.size() > 3);
        for (const QString& link : links) {
            QVERIFY2(kvc::OpenHelpPage(link), qPrintable(link));
            // Each link, help.css included, must open as the file that HelpPagePath gives for it.
            QCOMPARE(recorder.opened.last().toLocalFile(), kvc::HelpPagePath(link));
        }
        // The anchor survives into the opened URL's fragment.
        QVERIFY(kvc::OpenHelpPage(QStringLiteral("title-list.html#start")));
        QCOMPARE(recorder.opened.last().fragment(), QStringLiteral("start"));
        // None of these openings may have raised a notice.
        QVERIFY(m_notices.isEmpty());
    }

    void missingPageSaysWhereItWasLookedFor() {
        // An empty folder holds no help directory, so the page cannot be found.
        QTemporaryDir empty;
        kvc::SetExecutableFolder(empty.path());
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        QVERIFY(!kvc::OpenHelpPage(QStringLiteral("player.html")));
        QVERIFY(recorder.opened.isEmpty());
        // Failing gives exactly one notice and opens nothing, and that notice names the full path
        // that was tried.
        QCOMPARE(m_notices.size(), 1);
        QVERIFY2(m_notices.first().contains(empty.path() + QStringLiteral("/help/player.html")),
                 qPrintable(m_notices.first()));
    }

private:
    QStringList m_notices;
};

QTEST_MAIN(HelpPagesTest)
#include "HelpPagesTest.moc"
