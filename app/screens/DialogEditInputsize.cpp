/*
 * Runs the large crop dialog over its own CDialogVideoFrame. One second after construction it
 * starts the title. When the frame's search ends with a picture, it hands the row's rectangle to
 * the frame's core and shows the crop overlay. The eight line buttons, Reset and Detect all change
 * that core's rectangles, either through EditCrop or by setting m_rcCropDrawn. UpdateControls runs
 * after every change of state, so the controls are live only while the frame plays and no search
 * or detection runs. OK copies the drawn rectangle into m_crop, which Crop() returns; OK and
 * Cancel both close the player first, and both return without closing while a search, detection or
 * fast forward runs.
 */
#include "DialogEditInputsize.h"

#include "AppIcon.h"
#include "AppLook.h"
#include "DialogVideoFrame.h"
#include "DvdMpcCore.h"
#include "LogChannel.h"
#include "Notice.h"
#include "SharedFlags.h"
#include "TitleListRules.h"
#include "TitleSampling.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One button of the line grid: the move it makes, its tooltip (also used as its accessible name
// and, without spaces, its object name) and its icon name.
struct LineButton {
    CropEdit edit;
    const char* tip;
    const char* icon;
};

// The two moves of each line of the crop frame, under the line's name.
struct FrameLine {
    const char* label;
    LineButton moves[2];
};

// Four rows, one per line of the frame. The constructor puts the label in column 0 and the two
// moves in columns 1 and 2, in this order.
const FrameLine kFrameLines[] = {
    {"Top line:",
     {{CropEdit::UpTop, "Up top crop line", "arrow-up"},
      {CropEdit::DownTop, "Down top crop line", "arrow-down"}}},
    {"Bottom line:",
     {{CropEdit::UpBottom, "Up bottom crop line", "arrow-up"},
      {CropEdit::DownBottom, "Down bottom crop line", "arrow-down"}}},
    {"Left line:",
     {{CropEdit::LeftLeft, "Left left crop line", "arrow-left"},
      {CropEdit::RightLeft, "Right left crop line", "arrow-right"}}},
    {"Right line:",
     {{CropEdit::LeftRight, "Left right crop line", "arrow-left"},
      {CropEdit::RightRight, "Right right crop line", "arrow-right"}}},
};

} // namespace

CDialogEditInputsize::CDialogEditInputsize(const QString& source, int title, const CropRect& crop,
                                           QWidget* parent)
    : QDialog(parent), m_source(source), m_title(title), m_crop(crop) {
    setObjectName(QStringLiteral("cropDialog"));
    kvc::SetWindowSkin(*this, kvc::WindowSkin::GenDialog);
    setWindowTitle(QStringLiteral("Video Crop"));
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    m_player = new CDialogVideoFrame(QStringLiteral("crop"), this);
    m_player->setObjectName(QStringLiteral("cropFrame"));
    m_player->setToolTip(tr("The title with the crop frame: what lies outside the frame is cut away"));
    m_player->setMinimumSize(480, 320);
    left->addWidget(m_player, 1);
    auto* seek = new QHBoxLayout;
    m_play = new QPushButton(kvc::AppIcon(QStringLiteral("play")), QStringLiteral("Play"), this);
    m_play->setObjectName(QStringLiteral("play"));
    m_play->setToolTip(tr("Play or pause the title (Ctrl+Space)"));
    m_play->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
    m_play->setAutoDefault(false);
    // The text and icon are refreshed at once, so the button shows the state PauseOrPlay left
    // behind.
    connect(m_play, &QPushButton::clicked, this, [this] {
        m_player->PauseOrPlay();
        UpdateControls();
    });
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("position"));
    m_slider->setToolTip(tr("Drag to look at another part of the title"));
    // While the handle is held, m_dragging keeps TimeChanged from moving the slider under the
    // mouse. g_bSeekDragging is raised only for a live player while no recording runs.
    connect(m_slider, &QSlider::sliderPressed, this, [this] {
        m_dragging = true;
        if (m_player->Live() && !g_bRecording)
            g_bSeekDragging = 1;
    });
    // The seek happens once, on release, to the value the handle was left at; the global flag is
    // cleared in every case.
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        m_player->Seek(m_slider->value());
        g_bSeekDragging = 0;
        m_dragging = false;
    });
    m_position = new QLabel(QStringLiteral("Position: 00:00:00"), this);
    m_position->setObjectName(QStringLiteral("positionText"));
    seek->addWidget(m_play);
    seek->addWidget(m_slider, 1);
    seek->addWidget(m_position);
    left->addLayout(seek);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* lines = new QGridLayout;
    int lineRow = 0;
    for (const FrameLine& line : kFrameLines) {
        lines->addWidget(new QLabel(QLatin1String(line.label), this), lineRow, 0);
        int column = 1;
        for (const LineButton& move : line.moves) {
            auto* button = new QPushButton(kvc::AppIcon(QLatin1String(move.icon)), {}, this);
            button->setToolTip(QLatin1String(move.tip));
            button->setAccessibleName(QLatin1String(move.tip));
            // For example, "Up top crop line" becomes the object name "Uptopcropline".
            button->setObjectName(QString::fromLatin1(move.tip).remove(u' '));
            button->setAutoDefault(false);
            // Holding the button keeps repeating the move.
            button->setAutoRepeat(true);
            button->setMinimumWidth(0);
            button->setFixedWidth(44);
            // The move is captured by value, because the loop variable does not outlive the loop.
            connect(button, &QPushButton::clicked, this, [this, edit = move.edit] { Edit(edit); });
            lines->addWidget(button, lineRow, column++);
            // Reset and Detect join this list too, so UpdateControls enables and disables all of
            // them together.
            m_editButtons << button;
        }
        ++lineRow;
    }
    right->addLayout(lines);
    auto* reset = new QPushButton(QStringLiteral("Reset"), this);
    reset->setObjectName(QStringLiteral("reset"));
    reset->setToolTip(tr("Frame the whole picture again (Ctrl+R)"));
    reset->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    reset->setAutoDefault(false);
    connect(reset, &QPushButton::clicked, this, [this] { Edit(CropEdit::Reset); });
    m_editButtons << reset;
    right->addWidget(reset);
    auto* detect = new QPushButton(kvc::AppIcon(QStringLiteral("detect-bars")), tr("&Detect"), this);
    detect->setObjectName(QStringLiteral("detect"));
    detect->setToolTip(tr("Find the black bars of the title and frame the picture inside them (Ctrl+D)"));
    detect->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    detect->setAutoDefault(false);
    connect(detect, &QPushButton::clicked, this, &CDialogEditInputsize::DetectBars);
    m_editButtons << detect;
    right->addWidget(detect);
    m_aspect = new QLabel(QStringLiteral("Trimed video aspect ratio:"), this);
    m_aspect->setObjectName(QStringLiteral("aspectText"));
    m_aspect->setWordWrap(true);
    right->addWidget(m_aspect);
    right->addStretch(1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
    m_ok = box->button(QDialogButtonBox::Ok);
    m_ok->setToolTip(tr("Convert the title with this crop (Enter)"));
    box->button(QDialogButtonBox::Cancel)->setToolTip(tr("Keep the crop as it was (Esc)"));
    connect(box, &QDialogButtonBox::accepted, this, &CDialogEditInputsize::accept);
    connect(box, &QDialogButtonBox::rejected, this, &CDialogEditInputsize::reject);
    right->addWidget(box);
    layout->addLayout(right);

    connect(m_player, &CDialogVideoFrame::searchEnded, this, &CDialogEditInputsize::SearchEnded);
    connect(m_player, &CDialogVideoFrame::timeChanged, this, &CDialogEditInputsize::TimeChanged);
    // The aspect is width over height: 720 by 480 shows 1.50. A zero or negative height leaves the
    // text unchanged.
    connect(m_player, &CDialogVideoFrame::cropAspect, this, [this](int width, int height) {
        if (height > 0)
            m_aspect->setText(QString::asprintf("Trimed video aspect ratio: %.2f", double(width) / height));
    });
    UpdateControls();
    resize(760, 500);
    // The single shot uses this dialog as its context object, so Qt drops the call if the dialog
    // is destroyed within that second.
    QTimer::singleShot(1000, this, &CDialogEditInputsize::StartPlayer);
    WriteLog(0, "MovieEdit init Complete!\n");
}

CDialogEditInputsize::~CDialogEditInputsize() {
    WriteLog(0, "MovieEdit exit\n");
}

// An empty source leaves the frame without a title.
void CDialogEditInputsize::StartPlayer() {
    if (m_source.isEmpty())
        return;
    m_player->Start(m_source, m_title, true);
    UpdateControls();
}

void CDialogEditInputsize::SearchEnded(bool found) {
    // Only a found picture with a core gets the overlay. In both cases the controls are refreshed,
    // so a failed search still re-enables OK.
    if (CDvdMpcCore* core = m_player->Core(); found && core) {
        // The handed-in rectangle is the frame drawn first; none frames the whole picture.
        core->m_rcCrop = m_crop;
        // The rectangle is set before the overlay is built, so the overlay is built from the row's
        // crop.
        core->BuildCropOverlay();
        core->ShowCropOverlay();
    }
    UpdateControls();
}

// The label follows every tick. The slider's range is set again from Length each time, so a length
// learned after the start is picked up. Seconds are truncated: 95.7 puts the handle at 95.
void CDialogEditInputsize::TimeChanged(double seconds) {
    m_position->setText(QStringLiteral("Position: %1").arg(kvc::disc::FormatHms(seconds)));
    if (!m_dragging) {
        m_slider->setRange(0, static_cast<int>(m_player->Length()));
        m_slider->setValue(static_cast<int>(seconds));
    }
    UpdateControls();
}

void CDialogEditInputsize::Edit(CropEdit edit) {
    // An edit does nothing without a core or while the search runs.
    if (CDvdMpcCore* core = m_player->Core(); core && !m_player->Searching())
        core->EditCrop(edit);
}

namespace {

// The dialog's player as the sampler sees it.
class FramePictures : public kvc::player::TitlePictures {
public:
    // Holds a reference to the frame; it lives only as a local of DetectBars, inside the frame's
    // lifetime.
    explicit FramePictures(CDialogVideoFrame& frame) : m_frame(frame) {}
    bool Live() const override { return m_frame.Live(); }
    double Length() const override { return m_frame.Length(); }
    void Seek(double seconds) override { m_frame.Seek(seconds); }
    uint64_t PresentedCount() const override { return m_frame.PresentedCount(); }
    // QImage rows can be padded beyond the width, so each row's first width bytes are copied. This
    // gives a tightly packed buffer of width times height bytes. A null picture returns the
    // default-constructed LumaPicture.
    kvc::encoder::LumaPicture CurrentLuma() const override {
        const QImage gray = m_frame.CurrentPicture().convertToFormat(QImage::Format_Grayscale8);
        kvc::encoder::LumaPicture picture;
        if (gray.isNull())
            return picture;
        picture.width = gray.width();
        picture.height = gray.height();
        picture.luma.reserve(size_t(gray.width()) * gray.height());
        for (int y = 0; y < gray.height(); ++y)
            picture.luma.insert(picture.luma.end(), gray.constScanLine(y),
                                gray.constScanLine(y) + gray.width());
        return picture;
    }

private:
    CDialogVideoFrame& m_frame;
};

} // namespace

// Runs synchronously. The sampler seeks the frame through FramePictures, and the position it had
// before is restored afterwards. While m_detecting is set, the controls are disabled and OK and
// Cancel return at once.
void CDialogEditInputsize::DetectBars() {
    CDvdMpcCore* core = m_player->Core();
    if (!core || m_player->Searching() || m_detecting)
        return;
    m_detecting = true;
    UpdateControls();
    const double resume = m_player->Position();
    FramePictures title(*m_player);
    const std::vector<kvc::encoder::LumaPicture> pictures = kvc::player::SampleTitlePictures(title);
    m_player->Seek(resume);
    m_detecting = false;
    UpdateControls();
    // The core is asked for again after sampling. If there is none then, the result is handled
    // like no picture read.
    core = m_player->Core();
    const std::optional<CropRect> found =
        core ? kvc::player::ProposeBarCrop(pictures, core->m_rcCropFull) : std::nullopt;
    if (!found) {
        kvc::ShowNotice(tr("No picture of the title could be read to find its black bars."),
                        QStringLiteral("Note"), kvc::NoticeOk, kvc::NoticeWarning);
        return;
    }
    // A proposal equal to the full frame means there are no bars, and the drawn frame is left
    // alone.
    if (*found == core->m_rcCropFull) {
        kvc::ShowNotice(tr("This title has no black bars."), QStringLiteral("Note"), kvc::NoticeOk,
                        kvc::NoticeInformation);
        return;
    }
    // The proposal only becomes the drawn frame; it is committed by OK through CommitCrop, like a
    // manual edit.
    core->m_rcCropDrawn = *found;
    core->ShowCropOverlay();
}

void CDialogEditInputsize::UpdateControls() {
    // OK does not depend on Live, so the dialog can still be closed when the title never started.
    const bool ready = m_player->Live() && !m_player->Searching() && !m_detecting;
    for (QPushButton* button : m_editButtons)
        button->setEnabled(ready);
    m_play->setEnabled(ready);
    m_slider->setEnabled(ready);
    // The button offers Pause only while the frame plays; a paused or not-ready frame offers Play.
    const bool playing = ready && !m_player->Paused();
    m_play->setText(playing ? QStringLiteral("Pause Movie") : QStringLiteral("Play Movie"));
    m_play->setIcon(kvc::AppIcon(playing ? QStringLiteral("pause") : QStringLiteral("play")));
    m_ok->setEnabled(!m_player->Searching() && !m_detecting);
}

void CDialogEditInputsize::StopPlayback() {
    m_player->Close();
    UpdateControls();
}

void CDialogEditInputsize::accept() {
    if (g_bFastForwarding || m_player->Searching() || m_detecting)
        return;
    if (CDvdMpcCore* core = m_player->Core()) {
        // The drawn rectangle is committed before the overlay is shown and hidden, and m_crop is
        // read after these calls.
        core->CommitCrop();
        core->ShowCropOverlay();
        core->HideCropOverlay();
        // A frame around the whole picture cuts nothing: the row keeps no crop.
        m_crop = core->m_rcCropDrawn == core->m_rcCropFull ? CropRect{} : core->m_rcCropDrawn;
    }
    // The player is closed before QDialog::accept, so playback stops before the caller reads
    // Crop().
    StopPlayback();
    QDialog::accept();
}

void CDialogEditInputsize::reject() {
    if (g_bFastForwarding || m_player->Searching() || m_detecting)
        return;
    // Cancel hides the overlay without committing, and m_crop keeps the rectangle handed in.
    if (CDvdMpcCore* core = m_player->Core())
        core->HideCropOverlay();
    StopPlayback();
    QDialog::reject();
}

// The close is always ignored here, and reject decides: during a search, detection or fast forward
// the window stays open; otherwise QDialog::reject closes it.
void CDialogEditInputsize::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}
