/*
 * Implements the movie editor's and rename dialog's rules without widgets: turning seconds into
 * field text and back, moving a MovieRange's marks to its position, and refusing unusable movie
 * titles.
 */
#include "MovieEditRules.h"

#include "TitleListRules.h"

#include <QStringList>

namespace kvc::disc {

QString TimeFieldText(double seconds) {
    return FormatHms(seconds);
}

std::optional<int> ParseTimeField(const QString& text) {
    const QStringList parts = text.split(u':');
    if (parts.size() != 3)
        return std::nullopt;
    // Each part must be a non-negative integer; " :5:" parses as 0, 5, 0, which gives 300, while
    // "1:75:00" is refused because of its minutes.
    int values[3] = {};
    for (int i = 0; i < 3; ++i) {
        QString digits = parts[i].trimmed();
        if (digits.isEmpty())
            digits = QStringLiteral("0");
        bool ok = false;
        values[i] = digits.toInt(&ok);
        if (!ok || values[i] < 0)
            return std::nullopt;
    }
    if (values[1] >= 60 || values[2] >= 60)
        return std::nullopt;
    // Hours have no upper limit: "2:00:30" gives 7230.
    return values[0] * 3600 + values[1] * 60 + values[2];
}

bool MovieRange::MarkIn() {
    // A position equal to the end is refused as well, so start stays below end and Length stays
    // above zero.
    if (!(end > position))
        return false;
    start = position;
    return true;
}

bool MovieRange::MarkOut() {
    // Likewise refuses a position equal to the start.
    if (!(start < position))
        return false;
    end = position;
    return true;
}

void MovieRange::Reset() {
    start = low;
    position = low;
    end = high;
}

QString InvalidRangeText() {
    return QStringLiteral("Invalid, Start time = End time!");
}

QString MovieTitleRefusal(const QString& title) {
    // A backslash or question mark breaks names on other systems the files are copied to; a
    // slash would make the name a path here.
    if (title.isEmpty() || title.contains(u'\\') || title.contains(u'?') || title.contains(u'/'))
        return QStringLiteral("Invalid Movie title!       ");
    return {};
}

} // namespace kvc::disc
