#pragma once
// The movie editor's and the rename dialog's rules without any widget: the "##:##:##" time
// fields, the mark-in and mark-out moves, and the refusal of a movie title.
#include <QString>

#include <optional>

namespace kvc::disc {

// The text a time field shows for seconds of title time: hours, minutes and whole seconds,
// "01:23:45" for 5025.7.
QString TimeFieldText(double seconds);

// The seconds a "hh:mm:ss" field holds; nothing when it is not three numbers or the minutes or
// seconds are 60 or more. Blanks of an unfinished field count as zeros.
std::optional<int> ParseTimeField(const QString& text);

// The editor's values in seconds of title time.
struct MovieRange {
    double low = 0.0; // the part of the disc the row covers
    double high = 0.0;
    double start = 0.0; // mark-in
    double end = 0.0;   // mark-out
    double position = 0.0;

    double Length() const { return end - start; }
    // Mark-in at the position; false (nothing moves) unless the position lies before the end.
    bool MarkIn();
    // Mark-out at the position; false unless the position lies after the start.
    bool MarkOut();
    // Start and position back to low, end to high.
    void Reset();
};

// What OK refuses: a range of no length.
QString InvalidRangeText();

// Why a typed movie title cannot name an output file ("Invalid Movie title!       "), or an
// empty text when it can: an empty title and one holding "\", "?" or "/" are refused.
QString MovieTitleRefusal(const QString& title);

} // namespace kvc::disc
