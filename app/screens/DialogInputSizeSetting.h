#pragma once
// The small "Video Crop" dialog the player screen opens over its playing video: eight buttons
// move the crop frame's lines on the live overlay, Reset brings the frame back to the whole
// picture, OK keeps the frame as the crop and Cancel leaves the crop as it was.
#include "DvdMpcCore.h"

#include <QDialog>

class QLabel;

class CDialogInputSizeSetting : public QDialog {
    Q_OBJECT
public:
    // Shows the overlay of the live player core, when there is one. parent hears msg::CropDialogClosed
    // when the dialog closes either way.
    explicit CDialogInputSizeSetting(QWidget* parent);

    // The trimmed aspect the overlay reported (msg::CropAspect, forwarded by the player screen).
    void ShowTrimmedAspect(int32_t width, int32_t height);
    QString AspectText() const;

    void accept() override;
    void reject() override;

private:
    void AddLineButton(class QGridLayout* grid, int row, int column, CropEdit edit, const QString& tip,
                       const QString& icon);
    void TellParentClosed();

    QLabel* m_aspect = nullptr;
};
