#pragma once
// The PSP drive's panel: capacity, used and free space as three lines of text beside a two-slice
// pie chart (used and free) with matching legend squares. The figures are read on every repaint,
// so they follow copies; nothing is drawn while no PSP folder is set.
#include "DriveFigures.h"

#include <QFrame>

#include <memory>

class CDriveInfo : public QFrame {
    Q_OBJECT
public:
    explicit CDriveInfo(std::shared_ptr<const kvc::devices::VolumeSource> volumes, QWidget* parent = nullptr);

    void SetFolder(const QString& folder);
    QString Folder() const { return m_folder; }
    // The three lines as drawn now; empty while nothing is drawn.
    QStringList Lines() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<kvc::devices::DriveFigures> Figures() const;

    std::shared_ptr<const kvc::devices::VolumeSource> m_volumes;
    QString m_folder;
};
