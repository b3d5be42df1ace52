#pragma once
// What "profiles" and "list" print: plain aligned text for people, JSON for scripts.
#include "TitleEntry.h"

#include <QByteArray>
#include <vector>

namespace kvc {
class ProfileCatalogue;
}

namespace kvc::cli {

// id, category, name, format and extension of every profile, by ID.
QByteArray ProfilesText(const ProfileCatalogue& catalogue);
QByteArray ProfilesJson(const ProfileCatalogue& catalogue);

// The rows as the title list shows them: title, length, chapters, aspect, range, audio and
// subtitle descriptions, angles, checked, destination, status.
QByteArray TitlesText(const std::vector<TitleEntry>& rows);
QByteArray TitlesJson(const QString& source, const std::vector<TitleEntry>& rows);

// The chapter count and aspect name the row's source text carries ("Title01(3Chapters) 4:3").
int ChaptersOf(const TitleEntry& row);
QString AspectOf(const TitleEntry& row);

} // namespace kvc::cli
