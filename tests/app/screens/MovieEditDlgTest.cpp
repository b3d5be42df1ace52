// The movie editor without a disc: the slider under the mouse and the keyboard, the time fields,
// mark-in and mark-out, Reset and OK's refusal of an empty range.
#include "AppPaths.h"
#include "MovieEditDlg.h"
#include "MovieEditSlider.h"
#include "Notice.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString Field(CMovieEditDlg& editor, const char* name) {
    return editor.findChild<QLineEdit*>(name)->text();
}

} // namespace

class MovieEditDlgTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QStringList notices;

private slots:
    void init() {
        kvc::SetExecutableFolder(dir.path());
        notices.clear();
        kvc::SetNoticeHandler([this](const QString& text, const QString&, int buttons, int) {
            notices << text;
            return kvc::SafeAnswer(buttons);
        });
    }
    void cleanup() { kvc::SetNoticeHandler({}); }

    void draggingMarkInPastMarkOutStopsAtMarkOut() {
        CMovieEditDlg editor(QString(), 1, 0, 300, 100, 200);
        editor.show();
        auto* slider = editor.findChild<CMovieEditSlider*>();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QSignalSpy changing(slider, &CMovieEditSlider::rangeChanging);
        QSignalSpy changed(slider, &CMovieEditSlider::rangeChanged);
        // Grabbed inside the mark-in triangle and dragged far to the right of the mark-out.
        const int grab = slider->Geometry().XOf(1000) - 5;
        const int past = slider->Geometry().XOf(2800);
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(grab, 30));
        QTest::mouseMove(slider, QPoint(past, 30));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(past, 30));
        QCOMPARE(slider->Geometry().Left(), 2000.0);
        QCOMPARE(editor.Start(), 200.0);
        QCOMPARE(editor.End(), 200.0);
        QVERIFY(!changing.isEmpty());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toUInt(), uint32_t(kvc::disc::LeftThumb));
        QCOMPARE(Field(editor, "startTime"), QStringLiteral("00:03:20"));
        QCOMPARE(Field(editor, "selectedLength"), QStringLiteral("00:00:00"));

        // An empty range is refused, and the editor stays open.
        editor.accept();
        QCOMPARE(notices, QStringList{"Invalid, Start time = End time!"});
        QVERIFY(editor.isVisible());

        // The keyboard moves the position pointer: a second per arrow key, the ends with Home/End.
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Home);
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(slider->Geometry().Position(), 10.0);
        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(Field(editor, "positionTime"), QStringLiteral("00:05:00"));
    }

    void fieldsShowWholeSecondsAndTypedTimesStayInsideTheRange() {
        CMovieEditDlg editor(QString(), 1, 0, 7200, 5025.7, 6000);
        QCOMPARE(Field(editor, "startTime"), QStringLiteral("01:23:45"));
        QCOMPARE(Field(editor, "endTime"), QStringLiteral("01:40:00"));
        QCOMPARE(Field(editor, "positionTime"), QStringLiteral("01:23:45"));
        struct Case {
            const char* field;
            const char* typed;
            const char* start;
            const char* end;
        };
        const Case cases[] = {
            {"endTime", "01:30:00", "01:23:45", "01:30:00"},
            {"startTime", "01:35:00", "01:30:00", "01:30:00"}, // not past the end
            {"startTime", "00:10:00", "00:10:00", "01:30:00"},
            {"endTime", "03:00:00", "00:10:00", "02:00:00"},   // not past the title
            {"startTime", "00:99:00", "00:10:00", "02:00:00"}, // no such time: unchanged
        };
        for (const Case& c : cases) {
            auto* field = editor.findChild<QLineEdit*>(c.field);
            field->setText(c.typed);
            emit field->editingFinished();
            QCOMPARE(Field(editor, "startTime"), QString(c.start));
            QCOMPARE(Field(editor, "endTime"), QString(c.end));
        }
        // The whole range back with Reset.
        editor.findChild<QPushButton*>("reset")->click();
        QCOMPARE(Field(editor, "startTime"), QStringLiteral("00:00:00"));
        QCOMPARE(Field(editor, "endTime"), QStringLiteral("02:00:00"));
        QCOMPARE(Field(editor, "selectedLength"), QStringLiteral("02:00:00"));
    }

    void marksMoveOnlyToTheirSideOfThePosition() {
        CMovieEditDlg editor(QString(), 1, 0, 300, 100, 200);
        auto* slider = editor.findChild<CMovieEditSlider*>();
        auto* markIn = editor.findChild<QPushButton*>("markIn");
        auto* markOut = editor.findChild<QPushButton*>("markOut");
        const auto positionAt = [&](double seconds) {
            slider->SetPosition(10 * seconds);
            emit slider->rangeChanged(kvc::disc::PositionThumb);
        };
        positionAt(250); // after the end: mark-in does nothing, mark-out moves the end
        markIn->click();
        QCOMPARE(editor.Start(), 100.0);
        markOut->click();
        QCOMPARE(editor.End(), 250.0);
        positionAt(50); // before the start: mark-out does nothing, mark-in moves the start
        markOut->click();
        QCOMPARE(editor.End(), 250.0);
        markIn->click();
        QCOMPARE(editor.Start(), 50.0);
        QCOMPARE(slider->Geometry().Left(), 500.0);
        QCOMPARE(Field(editor, "selectedLength"), QStringLiteral("00:03:20"));
        editor.accept();
        QVERIFY(notices.isEmpty());
        QCOMPARE(editor.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(MovieEditDlgTest)
#include "MovieEditDlgTest.moc"
