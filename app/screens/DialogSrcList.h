#pragma once
// The title list screen: lists the titles of a disc, lets the user pick, trim, crop and rename
// them and choose their streams and the output, and converts the checked ones as a batch. The
// batch is the batch driver's (the same one the command line runs); the screen shows its rows,
// states and progress and forwards the user's commands.
#include "BatchDriver.h"
#include "MainScreen.h"
#include "TitleListLoader.h"

#include <memory>

class COXComboBoxKV;
class CVideoHostWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class QTreeView;

namespace kvc::disc {
class TitleListItemModel;
}

class CDialogSrcList : public kvc::CMainScreen {
    Q_OBJECT
public:
    // players: where the batch and the preview get their players; by default the player core
    // showing its video in this screen's preview frame.
    explicit CDialogSrcList(QWidget* parent = nullptr, std::unique_ptr<kvc::engine::PlayerPort> players = {});
    ~CDialogSrcList() override;

    // Reads the disc folder or ISO image and lists its titles.
    void OpenSource(const QString& path) override;

    kvc::disc::TitleListModel& Titles() { return m_driver->Model(); }
    kvc::engine::BatchDriver& Driver() { return *m_driver; }
    // Waits for a running load (tests, closing).
    void WaitForLoad() { m_loader.Wait(); }

    // The commands of the screen's buttons and menus.
    void CheckAll();
    void UncheckAll();
    // The selected row's range in the movie editor, its output name in the movie title dialog,
    // its crop in the large crop dialog; each ignored while a batch, a search or a player runs.
    void EditRange();
    void RenameSelected();
    void EditCrop();
    // Start: false when no batch started (nothing checked, a batch runs, a refusal).
    bool StartBatch();
    // Stop: ends the preview, or stops the batch as the user's stop.
    void Stop();
    // Play or pause the preview of the selected row.
    void PlayOrPause();
    bool BatchRunning() const;

signals:
    // The batch ended (after its closing notice).
    void batchEnded();

protected:
    bool HandleAppMessage(kvc::AppMessageEvent& message) override;
    // Closing during a batch stops it in order first; a preview is closed.
    bool CanClose() override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildListPane();
    QWidget* BuildPreviewPane();
    QWidget* BuildOutputPane();
    void BuildContextMenu();
    void ShowListOrHint();
    void SelectionChanged();
    void FillStreamBoxes();
    void UpdateControls();
    void ShowTime(int seconds, int lengthSeconds);
    void OutputFolderEdited();
    void ChooseOutputFolder();
    void OpenOutputFolder();
    void ShowProfileName();
    void ObserveBatch();
    void ShowBatchProgress(int titleNumber, int percent);
    void SelectTitleRow(int titleNumber);
    void SaveColumnWidths();
    void RestoreColumnWidths();
    // Ignored while a batch, a conversion, a title search or a player runs; tells the user why.
    bool RowCommandAllowed();

    std::unique_ptr<kvc::engine::PlayerPort> m_players;
    std::unique_ptr<kvc::engine::BatchDriver> m_driver;
    kvc::disc::TitleListLoader m_loader; // after the driver: it ends its load before the rows go
    kvc::disc::TitleListItemModel* m_items = nullptr;
    QStackedWidget* m_pages = nullptr;
    QTreeView* m_list = nullptr;
    QWidget* m_hint = nullptr;
    QComboBox* m_audio = nullptr;
    QComboBox* m_subtitle = nullptr;
    QComboBox* m_angle = nullptr;
    QPushButton* m_editRange = nullptr;
    QPushButton* m_crop = nullptr;
    QPushButton* m_rename = nullptr;
    QLabel* m_failure = nullptr;
    CVideoHostWidget* m_video = nullptr;
    QStackedWidget* m_videoPages = nullptr;
    QToolButton* m_playPause = nullptr;
    QSlider* m_position = nullptr;
    QLabel* m_time = nullptr;
    QLineEdit* m_outputFolder = nullptr;
    COXComboBoxKV* m_profile = nullptr;
    QComboBox* m_quickSettings = nullptr;
    QPushButton* m_settings = nullptr;
    QComboBox* m_aspect = nullptr;
    QComboBox* m_threads = nullptr;
    QCheckBox* m_shutdown = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    int m_batchTitles = 0; // checked rows when the batch started
    int m_batchDone = 0;
    bool m_lastSourceOffered = false;
};
