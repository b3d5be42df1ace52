#pragma once
// What the player's video frame shows while no disc plays: a dark screen with the application's
// mark and a short hint how to open a disc.
#include <QWidget>

class CPlayerBackground : public QWidget {
    Q_OBJECT
public:
    explicit CPlayerBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
