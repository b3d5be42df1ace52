#pragma once
// The genre names of the tagged audio profile: a name's row is its ID3 genre number (rows 0 to 79
// the ID3 version 1 genres, 80 to 147 the common extension of that list).
#include <QStringList>

namespace kvc {

constexpr int kGenreCount = 148;
constexpr int kFallbackGenreIndex = 13; // "Pop"

const QStringList& Id3Genres();
// The stored genre index when it names a genre, else kFallbackGenreIndex.
int ValidGenreIndex(int index);

} // namespace kvc
