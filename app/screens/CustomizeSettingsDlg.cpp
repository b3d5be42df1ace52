/*
 * Builds the Settings dialog around a ProfileCustomization working copy taken from the current
 * profile. The constructor creates every control hidden; Arrange places only the rows the
 * profile's layout asks for; Fill loads each list's texts. User picks change only m_working,
 * through PickChoice, PickPreset and the volume slider, and ShowRows and ShowVolume copy m_working
 * back into the controls. Apply writes the copy to g_profileCatalogue and the tag fields to
 * g_settings. Profile() looks the profile up again by the index captured at construction and
 * returns null when that index is out of range.
 */
#include "CustomizeSettingsDlg.h"

#include "AppLook.h"
#include "AppSettings.h"
#include "Id3Genres.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QHBoxLayout>
#include <QVBoxLayout>

using kvc::ProfileParam;

namespace {

// The most characters a tag field holds: the line edits stop input at this length, and Apply cuts
// the texts to it again.
constexpr qsizetype kMaxTagLength = 259;

QString PercentText(int volume) {
    // For example, 150 gives "150%".
    return QString::asprintf("%d%%", volume);
}

} // namespace

QComboBox* CCustomizeSettingsDlg::AddList(const char* name, const QString& tip) {
    auto* list = new QComboBox(this);
    list->hide(); // until a row of the profile shows it
    list->setObjectName(QString::fromLatin1(name));
    list->setToolTip(tip);
    list->setMinimumWidth(210);
    // The list widens to its longest entry, so each refill in Fill may change its width.
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

CCustomizeSettingsDlg::CCustomizeSettingsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Settings"));
    kvc::SetWindowSkin(*this, kvc::WindowSkin::GenDialog);

    m_presets = AddList("presets", tr("A quality preset sets both qualities at once"));
    connect(m_presets, &QComboBox::activated, this, &CCustomizeSettingsDlg::PickPreset);
    // Each profile parameter's list, with its object name and tip. m_lists is a std::map keyed by
    // the parameter, so later loops over it go in key order, not in this order.
    const std::pair<ProfileParam, std::pair<const char*, QString>> lists[] = {
        {ProfileParam::VideoCodec, {"videoCodec", tr("The video encoder")}},
        {ProfileParam::VideoBitrate, {"videoBitrate", tr("The video bitrate: higher is better and larger")}},
        {ProfileParam::VideoSize, {"videoSize", tr("The picture size in pixels")}},
        {ProfileParam::FrameRate, {"frameRate", tr("Pictures per second")}},
        {ProfileParam::Aspect, {"aspect", tr("The shape of the picture")}},
        {ProfileParam::TvMode, {"tvMode", tr("The TV system of the television: sets size and frame rate")}},
        {ProfileParam::AudioCodec, {"audioCodec", tr("The audio encoder")}},
        {ProfileParam::AudioBitrate, {"audioBitrate", tr("The audio bitrate: higher is better and larger")}},
        {ProfileParam::SampleRate, {"sampleRate", tr("Audio samples per second")}},
        {ProfileParam::Channels, {"channels", tr("Audio channels: 1 mono, 2 stereo")}},
    };
    for (const auto& [which, nameAndTip] : lists) {
        QComboBox* list = AddList(nameAndTip.first, nameAndTip.second);
        m_lists[which] = list;
        connect(list, &QComboBox::activated, this,
                [this, which = which](int row) { PickChoice(which, row); });
    }

    // Created without a parent; it is reparented when Arrange adds it to the volume row's layout.
    m_volume = new QSlider(Qt::Horizontal);
    m_volume->setObjectName(QStringLiteral("volume"));
    m_volume->setToolTip(tr("The loudness of the output, in percent of the disc's"));
    m_volume->setRange(kvc::kMinVolume, kvc::kMaxVolume);
    m_volume->setTickInterval(10);
    // Arrow keys and page keys move the slider by one tick interval.
    m_volume->setSingleStep(10);
    m_volume->setPageStep(10);
    m_volume->setTickPosition(QSlider::TicksBelow);
    m_volume->setValue(100);
    m_volumeText = new QLabel(PercentText(100));
    m_volumeText->setObjectName(QStringLiteral("volumeText"));
    m_volumeText->setMinimumWidth(m_volumeText->fontMetrics().horizontalAdvance(QStringLiteral("200%")) + 4);
    // User moves write straight into the working copy. ShowVolume blocks this signal, so filling
    // the slider from m_working does not write the value back.
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        m_working.volume = static_cast<float>(value);
        m_volumeText->setText(PercentText(value));
    });

    auto text = [this](const char* name, const QString& value, const QString& tip) {
        auto* field = new QLineEdit(value, this);
        field->hide();
        field->setObjectName(QString::fromLatin1(name));
        field->setToolTip(tip);
        field->setMaxLength(kMaxTagLength);
        return field;
    };
    m_author = text("author", g_settings.id3Author, tr("The artist written into the file's tag"));
    m_album = text("album", g_settings.id3Album, tr("The album written into the file's tag"));
    m_comment = text("comment", g_settings.id3Comment, tr("A comment written into the file's tag"));
    m_year = text("year", g_settings.id3Year, tr("The year written into the file's tag (digits only)"));
    m_track =
        text("track", g_settings.id3Track, tr("The track number written into the file's tag (digits only)"));
    // The validator accepts digits only, any number of them, including none, so pasted non-digits
    // are refused.
    for (QLineEdit* digits : {m_year, m_track})
        digits->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), digits));
    m_genre = AddList("genre", tr("The genre written into the file's tag"));
    m_genre->addItems(kvc::Id3Genres());
    m_genre->setMaxVisibleItems(16);
    // The stored genre index is replaced in g_settings by the corrected one here, before the
    // dialog is shown, so the list never starts out of range.
    g_settings.id3GenreIndex = kvc::ValidGenreIndex(g_settings.id3GenreIndex);
    m_genre->setCurrentIndex(g_settings.id3GenreIndex);

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(8);
    // Columns 0 and 2 hold captions, and 1 and 3 the controls. Only the control columns stretch,
    // and column 2 keeps at least 70 px between the two pairs.
    m_grid->setColumnStretch(1, 1);
    m_grid->setColumnStretch(3, 1);
    m_grid->setColumnMinimumWidth(2, 70);

    auto* buttons = new QDialogButtonBox;
    QPushButton* defaults = buttons->addButton(QStringLiteral("Default"), QDialogButtonBox::ResetRole);
    defaults->setObjectName(QStringLiteral("default"));
    defaults->setToolTip(tr("Back to the profile's own choices (kept only with OK)"));
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setToolTip(tr("Use these choices"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setToolTip(tr("Close without changing anything"));
    connect(defaults, &QPushButton::clicked, this, &CCustomizeSettingsDlg::RestoreDefaults);
    connect(ok, &QPushButton::clicked, this, &CCustomizeSettingsDlg::Apply);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 14);
    layout->setSpacing(16);
    layout->addLayout(m_grid);
    layout->addWidget(buttons);
    // Only a button inside its dialog can be the one Return presses.
    ok->setDefault(true);
    // SetFixedSize pins the dialog to its layout's size hint. The window therefore follows the
    // rows Arrange shows, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The current profile's index is taken once. Later changes to the catalogue's current profile
    // do not move this dialog to another profile.
    m_profileIndex = kvc::g_profileCatalogue.CurrentIndex();
    Arrange();
    // Arrange runs even without a profile, but the working copy and Fill need one, because Fill
    // dereferences Profile() unchecked.
    if (Profile() != nullptr) {
        m_working = kvc::ProfileCustomization::FromProfile(*Profile());
        Fill();
    }
    m_presets->setFocus();
}

const kvc::AVOutputProfile* CCustomizeSettingsDlg::Profile() const {
    const auto& profiles = kvc::g_profileCatalogue.Profiles();
    if (m_profileIndex < 0 || m_profileIndex >= static_cast<int>(profiles.size()))
        return nullptr;
    return &profiles[m_profileIndex];
}

// Puts the rows the profile shows into the grid, top to bottom. The rows it does not show stay
// hidden and keep their values; the dialog shrinks so its buttons sit under the last row.
void CCustomizeSettingsDlg::Arrange() {
    // With no profile, the layout for ID 0 is used.
    const kvc::CustomizeLayout layout = kvc::LayoutForProfile(Profile() != nullptr ? Profile()->ID : 0);
    int row = 0;
    // A row with one control may let it reach over the columns of the second pair.
    auto place = [this, &row](const QString& leftText, QWidget* left, const QString& rightText = {},
                              QWidget* right = nullptr, int leftSpan = 1) {
        // The left pair goes in columns 0 and 1, the right pair in 2 and 3. A null widget leaves
        // its pair empty but still advances the column. For example, the volume row alone spans
        // columns 1 to 3 with leftSpan 3.
        int column = 0;
        for (const auto& [text, widget] : {std::pair(leftText, left), std::pair(rightText, right)}) {
            if (widget != nullptr) {
                auto* caption = new QLabel(text, this);
                caption->setBuddy(widget);
                m_grid->addWidget(caption, row, column);
                m_grid->addWidget(widget, row, column + 1, 1, column == 0 ? leftSpan : 1);
                // This is the only place a control is shown, which is why every control is created
                // hidden.
                widget->show();
            }
            column += 2;
        }
        ++row;
    };
    place(QStringLiteral("Profile Settings:"), m_presets);
    if (layout.videoRows) {
        place(QStringLiteral("Video Codec:"), m_lists[ProfileParam::VideoCodec],
              QStringLiteral("Video Quality:"), m_lists[ProfileParam::VideoBitrate]);
        place(QStringLiteral("Video Size:"), m_lists[ProfileParam::VideoSize], QStringLiteral("Frame Rate:"),
              m_lists[ProfileParam::FrameRate]);
    }
    place(QStringLiteral("Audio Codec:"), m_lists[ProfileParam::AudioCodec], QStringLiteral("Audio Quality:"),
          m_lists[ProfileParam::AudioBitrate]);
    place(QStringLiteral("Frequency:"), m_lists[ProfileParam::SampleRate], QStringLiteral("Channel:"),
          m_lists[ProfileParam::Channels]);
    if (layout.aspectAndTvModeRow)
        place(QStringLiteral("Aspect:"), m_lists[ProfileParam::Aspect], QStringLiteral("TV Mode:"),
              m_lists[ProfileParam::TvMode]);
    if (layout.tagRows) {
        place(QStringLiteral("Author:"), m_author, QStringLiteral("Album:"), m_album);
        place(QStringLiteral("Genre:"), m_genre, QStringLiteral("Year:"), m_year);
        place(QStringLiteral("Comment:"), m_comment, QStringLiteral("Track:"), m_track);
    }
    // A fresh container on each call; it keeps the slider and its percentage label together in one
    // grid cell.
    auto* volumeRow = new QWidget(this);
    auto* volumeLayout = new QHBoxLayout(volumeRow);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    volumeLayout->addWidget(m_volume, 1);
    volumeLayout->addWidget(m_volumeText);
    if (layout.aspectBesideVolume)
        place(QStringLiteral("Volume:"), volumeRow, QStringLiteral("Aspect:"), m_lists[ProfileParam::Aspect]);
    else
        place(QStringLiteral("Volume:"), volumeRow, {}, nullptr, 3);
}

void CCustomizeSettingsDlg::Fill() {
    const kvc::AVOutputProfile& profile = *Profile();
    m_presets->clear();
    m_presets->addItems(kvc::PresetNames(profile.quickSettings));
    // A preset row past the end of the list, such as row 3 of a three-item list, shows no
    // selection (-1) rather than a wrong one.
    m_presets->setCurrentIndex(m_working.presetRow < m_presets->count() ? m_working.presetRow : -1);
    m_presets->setEnabled(kvc::PresetListEnabled(profile.quickSettings));
    for (const auto& [which, list] : m_lists) {
        // Clearing and refilling the list changes its current index. QComboBox::activated fires
        // only on user picks, so PickChoice does not run here.
        list->clear();
        list->addItems(kvc::ChoiceTexts(profile, which));
        list->setEnabled(kvc::ChoiceListEnabled(profile, which));
    }
    ShowRows();
    ShowVolume();
}

void CCustomizeSettingsDlg::ShowRows() {
    for (const auto& [which, list] : m_lists) {
        const int row = kvc::RowOf(m_working.rows, which);
        // RowOf gives the working row for the parameter. Any row outside the list, including -1,
        // clears the selection.
        list->setCurrentIndex(row >= 0 && row < list->count() ? row : -1);
    }
}

void CCustomizeSettingsDlg::ShowVolume() {
    // The float volume is truncated toward zero. The label is then set from the slider's own
    // value, which the slider has clamped to its range.
    const int volume = static_cast<int>(m_working.volume);
    const QSignalBlocker quiet(m_volume);
    m_volume->setValue(volume);
    m_volumeText->setText(PercentText(m_volume->value()));
}

void CCustomizeSettingsDlg::PickChoice(ProfileParam which, int row) {
    if (which == ProfileParam::TvMode) {
        // The TV mode pick is handed to PickTvMode along with its text, and then every list is
        // shown again, because the pick can change other rows such as size and frame rate.
        m_working.PickTvMode(row, m_lists[which]->itemText(row));
        ShowRows();
        return;
    }
    // RowOf returns an assignable reference into m_working.rows, so any other pick just stores its
    // row there.
    kvc::RowOf(m_working.rows, which) = row;
}

void CCustomizeSettingsDlg::PickPreset(int row) {
    if (Profile() == nullptr)
        return;
    // A preset can change several rows and the volume at once, so both are shown again.
    m_working.PickPreset(Profile()->quickSettings, row);
    ShowRows();
    ShowVolume();
}

void CCustomizeSettingsDlg::RestoreDefaults() {
    if (Profile() == nullptr)
        return;
    m_working.RestoreDefaults(*Profile());
    // Fill is not run again, so the preset list keeps its texts and only its selection is reset
    // from the working copy.
    m_presets->setCurrentIndex(m_working.presetRow < m_presets->count() ? m_working.presetRow : -1);
    ShowRows();
    ShowVolume();
}

void CCustomizeSettingsDlg::Apply() {
    if (Profile() != nullptr) {
        // The list's current row is copied into the working copy just before it is applied.
        m_working.presetRow = m_presets->currentIndex();
        m_working.ApplyTo(kvc::g_profileCatalogue);
    }
    // Tag texts are saved whether or not there is a profile, each cut to kMaxTagLength characters.
    g_settings.id3Author = m_author->text().left(kMaxTagLength);
    g_settings.id3Album = m_album->text().left(kMaxTagLength);
    g_settings.id3Year = m_year->text().left(kMaxTagLength);
    g_settings.id3Comment = m_comment->text().left(kMaxTagLength);
    g_settings.id3Track = m_track->text().left(kMaxTagLength);
    // With no genre selected (-1), the stored genre index and text stay as they were.
    if (m_genre->currentIndex() >= 0) {
        g_settings.id3GenreIndex = m_genre->currentIndex();
        g_settings.id3Genre = m_genre->currentText();
    }
    accept();
}
