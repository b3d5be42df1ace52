#pragma once
// INI files: "[Section]" lines open sections, "key=value" lines hold values; sections and keys
// match without regard to case and surrounding blanks. The file is UTF-8.
#include <QString>
#include <optional>

namespace kvc {

// Longest value a read returns; the settings never need more.
constexpr int kIniValueChars = 259;

// The value of key in section, cut to maxChars UTF-16 units. No value (nullopt) when the file,
// the section or the key is missing or the value is empty.
std::optional<QString> ReadIniString(const QString& path, const QString& section, const QString& key,
                                     int maxChars = kIniValueChars);

// Sets key in section to value, creating the file, the section and the key when missing and keeping
// every other line byte for byte. Line breaks in value become blanks so a value stays one line.
// False when the file cannot be written or section/key cannot be expressed on one line.
bool WriteIniString(const QString& path, const QString& section, const QString& key, const QString& value);

} // namespace kvc
