#pragma once
// The drive panel's figures and their texts.
#include "Volumes.h"

#include <QString>
#include <QtGlobal>

namespace kvc::devices {

struct DriveFigures {
    quint64 capacity = 0;
    quint64 used = 0; // capacity - free
    quint64 free = 0;
};

DriveFigures FiguresFrom(const SpaceFigures& space);

// "<what>: %2.2f GB" above 1 GiB, the "MB" form above 1 MiB, the "KB" form otherwise; the value is
// the byte count in that unit (powers of 1024).
QString FigureText(const QString& what, quint64 bytes);

} // namespace kvc::devices
