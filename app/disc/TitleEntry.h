#pragma once
// One row of the title list: the title, the part of it to convert, the output file, the size
// estimate, the crop rectangle and the row's status.
#include "DiscTitle.h"

#include <QString>
#include <array>

struct TitleEntry {
    DiscTitle discTitle;
    double titleStart = 0.0;    // seconds
    double titleEnd = 0.0;      // the title's length
    double selectedStart = 0.0; // range to convert
    double selectedEnd = 0.0;
    int titleIndex = 0;     // 0-based; the DVD title number is titleIndex + 1
    int rangeEdited = 0;    // 1 when the selected range differs from the whole title
    QString outputBaseName; // "%s[%d]" of the disc name and the title number
    QString destinationPath;
    double sizeEstimate = 0.0; // megabytes
    int cropEnabled = 0;
    int cropLeft = 0;
    int cropTop = 0;
    int cropRight = 0;  // exclusive: left + width
    int cropBottom = 0; // exclusive: top + height
    QString status;
    QString sourceText;                 // column 1
    std::array<QString, 4> columnTexts; // columns 2 to 5
    int checked = 0;
    int icon = 1;

    int TitleNumber() const { return titleIndex + 1; }
};
