/*
 * Builds and runs the movie editor dialog around a MovieRange held in seconds, a CMovieEditSlider
 * that works in tenths of a second, and a CDialogVideoFrame that plays the title. Each change from
 * the slider, the typed fields, the mark buttons or the player's clock is written into m_range
 * first. It is then pushed out, to the slider multiplied by 10 and to the time fields through
 * ShowRange. While a slider drag runs, m_dragging makes the dialog ignore the player's time
 * updates, and the end of the drag seeks the player to the pointer. OK, Cancel and closing the
 * window are refused while the player is searching, and each of them closes the player before the
 * dialog ends.
 */
#include "MovieEditDlg.h"

#include "AppIcon.h"
#include "AppLook.h"
#include "DialogVideoFrame.h"
#include "LogChannel.h"
#include "MovieEditSlider.h"
#include "Notice.h"
#include "SharedFlags.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using kvc::disc::TimeFieldText;

CMovieEditDlg::CMovieEditDlg(const QString& source, int title, double low, double high, double start,
                             double end, QWidget* parent)
    : QDialog(parent), m_source(source), m_title(title) {
    setObjectName(QStringLiteral("movieEditor"));
    kvc::SetWindowSkin(*this, kvc::WindowSkin::GenDialog);
    setWindowTitle(QStringLiteral("Movie Editor"));
    // The bounds are put in order and the range is forced inside them. With low 100, high 50,
    // start 30 and end 40, low becomes 50 and high 100. Start is raised to 50 and end becomes
    // clamp(40, 50, 100) = 50, an empty range that accept later refuses.
    m_range.low = std::min(low, high);
    m_range.high = std::max(low, high);
    m_range.start = std::clamp(start, m_range.low, m_range.high);
    m_range.end = std::clamp(end, m_range.start, m_range.high);
    m_range.position = m_range.start;

    auto* layout = new QVBoxLayout(this);
    m_player = new CDialogVideoFrame(QStringLiteral("trim"), this);
    m_player->setObjectName(QStringLiteral("editorFrame"));
    m_player->setToolTip(tr("The title as it plays"));
    m_player->setMinimumSize(480, 300);
    layout->addWidget(m_player, 1);

    m_slider = new CMovieEditSlider(this);
    m_slider->setToolTip(tr("Drag the lower thumbs to set the start and the end, the upper pointer to play "
                            "from elsewhere; Left and Right move the position"));
    // The slider counts tenths of a second, so 12.5 seconds goes in as 125; each value sent to the
    // slider is multiplied by 10 and each value read back is divided by 10.
    m_slider->SetRange(10 * m_range.low, 10 * m_range.high);
    m_slider->SetValues(10 * m_range.start, 10 * m_range.end, 10 * m_range.position);
    connect(m_slider, &CMovieEditSlider::rangeChanging, this, &CMovieEditDlg::RangeChanging);
    connect(m_slider, &CMovieEditSlider::rangeChanged, this, &CMovieEditDlg::RangeChanged);
    layout->addWidget(m_slider);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& icon, const QString& text, const char* name, const QString& tip,
                            const QKeySequence& keys) {
        auto* b = new QPushButton(kvc::AppIcon(icon), text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        b->setShortcut(keys);
        // With auto-default off, Enter is not taken by whichever of these buttons has the focus,
        // and the dialog's own OK gets it instead.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_play = button(QStringLiteral("play"), QStringLiteral("Play"), "play",
                    tr("Play or pause the title (Ctrl+Space)"), QKeySequence(Qt::CTRL | Qt::Key_Space));
    m_markIn =
        button(QStringLiteral("mark-in"), QStringLiteral("Mark-in"), "markIn",
               tr("Start the part at the playing position (Ctrl+I)"), QKeySequence(Qt::CTRL | Qt::Key_I));
    m_markOut = button(QStringLiteral("mark-out"), QStringLiteral("Mark-out"), "markOut",
                       tr("End the part at the playing position (Ctrl+Shift+I)"),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    m_reset = button(QStringLiteral("cancel"), QStringLiteral("Reset"), "reset",
                     tr("Convert the whole title again (Ctrl+R)"), QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(m_play, &QPushButton::clicked, this, &CMovieEditDlg::PlayOrPause);
    connect(m_markIn, &QPushButton::clicked, this, &CMovieEditDlg::MarkIn);
    connect(m_markOut, &QPushButton::clicked, this, &CMovieEditDlg::MarkOut);
    connect(m_reset, &QPushButton::clicked, this, &CMovieEditDlg::Reset);
    buttons->addStretch(1);
    m_positionField = TimeField(QStringLiteral("positionTime"), tr("The playing position"), false);
    buttons->addWidget(new QLabel(tr("Position:"), this));
    buttons->addWidget(m_positionField);
    layout->addLayout(buttons);

    auto* fields = new QGridLayout;
    m_startField =
        TimeField(QStringLiteral("startTime"), tr("Where the part starts; type a time or use Mark-in"), true);
    m_endField =
        TimeField(QStringLiteral("endTime"), tr("Where the part ends; type a time or use Mark-out"), true);
    m_lengthField = TimeField(QStringLiteral("selectedLength"), tr("How long the part is"), false);
    const auto label = [this](const QString& text, QLineEdit* buddy) {
        auto* l = new QLabel(text, this);
        // The buddy lets the & mnemonics of "&Start Time:" and "&End Time:" move the focus into
        // their fields.
        l->setBuddy(buddy);
        return l;
    };
    fields->addWidget(label(QStringLiteral("&Start Time:"), m_startField), 0, 0);
    fields->addWidget(m_startField, 0, 1);
    fields->addWidget(label(QStringLiteral("&End Time:"), m_endField), 0, 2);
    fields->addWidget(m_endField, 0, 3);
    fields->addWidget(label(QStringLiteral("Selected Length:"), m_lengthField), 0, 4);
    fields->addWidget(m_lengthField, 0, 5);
    fields->setColumnStretch(6, 1);
    connect(m_startField, &QLineEdit::editingFinished, this, &CMovieEditDlg::StartFieldEdited);
    connect(m_endField, &QLineEdit::editingFinished, this, &CMovieEditDlg::EndFieldEdited);
    layout->addLayout(fields);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = box->button(QDialogButtonBox::Ok);
    m_ok->setToolTip(tr("Convert the chosen part of the title (Enter)"));
    box->button(QDialogButtonBox::Cancel)->setToolTip(tr("Keep the range as it was (Esc)"));
    connect(box, &QDialogButtonBox::accepted, this, &CMovieEditDlg::accept);
    connect(box, &QDialogButtonBox::rejected, this, &CMovieEditDlg::reject);
    layout->addWidget(box);

    connect(m_player, &CDialogVideoFrame::searchEnded, this, &CMovieEditDlg::SearchEnded);
    connect(m_player, &CDialogVideoFrame::timeChanged, this, &CMovieEditDlg::TimeChanged);
    ShowRange();
    UpdateControls();
    resize(720, 600);
    // The window shows before the disc opens, so the user sees the editor at once.
    QTimer::singleShot(1000, this, &CMovieEditDlg::StartPlayer);
    WriteLog(0, "MovieEdit init Complete!\n");
}

CMovieEditDlg::~CMovieEditDlg() = default;

QLineEdit* CMovieEditDlg::TimeField(const QString& name, const QString& tip, bool editable) {
    auto* field = new QLineEdit(this);
    field->setObjectName(name);
    field->setToolTip(tip);
    // The mask takes digits only, in the form ##:##:##, and shows unfilled places as underscores.
    field->setInputMask(QStringLiteral("99:99:99;_"));
    field->setReadOnly(!editable);
    // The field is sized to the text "000:00:000" in the current font, plus 16 pixels for the
    // frame.
    field->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000:00:000")) + 16);
    return field;
}

void CMovieEditDlg::StartPlayer() {
    // With no source the player is never started, and the controls stay as the constructor's
    // UpdateControls left them.
    if (m_source.isEmpty())
        return;
    m_player->Start(m_source, m_title, false);
    UpdateControls();
}

void CMovieEditDlg::SearchEnded(bool found) {
    // Once the player has found the title, it jumps to the start of the range so playback begins
    // at the part being edited; a start of 0 needs no seek.
    if (found && m_range.start > 0)
        m_player->Seek(m_range.start);
    UpdateControls();
}

void CMovieEditDlg::TimeChanged(double seconds) {
    // During a drag the pointer follows the mouse, not the playing clock; RangeChanged seeks the
    // player and clears m_dragging.
    if (m_dragging)
        return;
    m_range.position = seconds;
    m_slider->SetPosition(10 * seconds);
    m_positionField->setText(TimeFieldText(seconds));
    UpdateControls();
}

void CMovieEditDlg::RangeChanging(uint32_t changed) {
    const kvc::disc::MovieSliderGeometry& g = m_slider->Geometry();
    // A value is taken only when it differs from the range by more than 0.05 s. With start at 12.5
    // and the left thumb at 125.3 tenths (12.53 s), the difference of 0.03 leaves start at 12.5.
    if ((changed & kvc::disc::LeftThumb) && std::abs(g.Left() / 10 - m_range.start) > 0.05)
        m_range.start = g.Left() / 10;
    if ((changed & kvc::disc::RightThumb) && std::abs(g.Right() / 10 - m_range.end) > 0.05)
        m_range.end = g.Right() / 10;
    if ((changed & kvc::disc::PositionThumb) && std::abs(g.Position() / 10 - m_range.position) > 0.05)
        m_range.position = g.Position() / 10;
    m_dragging = true;
    ShowRange();
}

void CMovieEditDlg::RangeChanged(uint32_t thumb) {
    const kvc::disc::MovieSliderGeometry& g = m_slider->Geometry();
    if (thumb == kvc::disc::LeftThumb)
        m_range.start = g.Left() / 10;
    if (thumb == kvc::disc::RightThumb)
        m_range.end = g.Right() / 10;
    // The position is read back whichever thumb ended the drag, keys included, since they arrive
    // as PositionThumb. The seek is requested before m_dragging is cleared, so TimeChanged updates
    // resume only after it.
    m_range.position = g.Position() / 10;
    m_player->Seek(m_range.position);
    m_dragging = false;
    ShowRange();
}

namespace {

// A time typed into a field becomes value, kept within low..high. The field shows whole seconds:
// a value between seconds stays unless another time was typed; a time that cannot be read
// changes nothing.
void TakeTypedTime(const QLineEdit* field, double& value, double low, double high) {
    // ParseTimeField gives whole seconds or nothing, and the value is compared truncated to an
    // int. With start at 12.7 and 12 still in the field, 12 equals int(12.7) and start stays 12.7.
    // Typing 15 instead sets clamp(15, low, high).
    const std::optional<int> typed = kvc::disc::ParseTimeField(field->text());
    if (typed && *typed != static_cast<int>(value))
        value = std::clamp(double(*typed), low, high);
}

} // namespace

void CMovieEditDlg::StartFieldEdited() {
    // The start may go no later than the end, and EndFieldEdited uses the start as the lowest end,
    // so the two never cross.
    TakeTypedTime(m_startField, m_range.start, m_range.low, m_range.end);
    m_slider->SetLeft(10 * m_range.start);
    ShowRange();
}

void CMovieEditDlg::EndFieldEdited() {
    TakeTypedTime(m_endField, m_range.end, m_range.start, m_range.high);
    m_slider->SetRight(10 * m_range.end);
    ShowRange();
}

// All four fields are rewritten from m_range; each handler that changes start or end calls this
// after updating m_range.
void CMovieEditDlg::ShowRange() {
    m_startField->setText(TimeFieldText(m_range.start));
    m_endField->setText(TimeFieldText(m_range.end));
    m_lengthField->setText(TimeFieldText(m_range.Length()));
    m_positionField->setText(TimeFieldText(m_range.position));
}

void CMovieEditDlg::MarkIn() {
    // MovieRange's MarkIn and MarkOut report whether they changed the range, and only then are the
    // slider and the fields updated.
    if (m_range.MarkIn()) {
        m_slider->SetLeft(10 * m_range.start);
        ShowRange();
    }
}

void CMovieEditDlg::MarkOut() {
    if (m_range.MarkOut()) {
        m_slider->SetRight(10 * m_range.end);
        ShowRange();
    }
}

void CMovieEditDlg::Reset() {
    m_range.Reset();
    // All three values go to the slider in one SetValues, so left, right and position change
    // together.
    m_slider->SetValues(10 * m_range.start, 10 * m_range.end, 10 * m_range.position);
    ShowRange();
}

void CMovieEditDlg::PlayOrPause() {
    m_player->PauseOrPlay();
    UpdateControls();
}

void CMovieEditDlg::UpdateControls() {
    // Play is usable only with a live player that is not searching. OK is disabled while a search
    // runs, which matches accept and reject refusing to close then.
    const bool searching = m_player->Searching();
    const bool playing = m_player->Live() && !m_player->Paused();
    m_play->setEnabled(m_player->Live() && !searching);
    m_play->setText(playing ? QStringLiteral("Pause Movie") : QStringLiteral("Play Movie"));
    m_play->setIcon(kvc::AppIcon(playing ? QStringLiteral("pause") : QStringLiteral("play")));
    m_ok->setEnabled(!searching);
}

void CMovieEditDlg::StopPlayback() {
    m_player->Close();
    UpdateControls();
}

void CMovieEditDlg::accept() {
    if (m_player->Searching())
        return;
    // Typed times count even when the field still has the focus.
    StartFieldEdited();
    // The end is read after the start, so its lower bound is the start just typed.
    EndFieldEdited();
    // Playback stops before the range is checked, so a refused OK leaves the dialog open with the
    // player closed.
    StopPlayback();
    if (m_range.end == m_range.start) {
        kvc::ShowNotice(kvc::disc::InvalidRangeText(), QStringLiteral("Note"), kvc::NoticeOk,
                        kvc::NoticeInformation);
        return;
    }
    QDialog::accept();
}

void CMovieEditDlg::reject() {
    if (m_player->Searching())
        return;
    StopPlayback();
    WriteLog(0, "MovieEdit exit without save\n");
    QDialog::reject();
}

void CMovieEditDlg::closeEvent(QCloseEvent* event) {
    // The window's close button goes through reject, so a close during a search is ignored just
    // like Cancel.
    event->ignore();
    reject();
}
