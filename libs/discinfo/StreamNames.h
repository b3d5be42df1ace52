#pragma once
// Texts that describe a DVD's audio and subtitle streams from their IFO attributes.
#include <cstdint>
#include <string>

namespace kvc::discinfo {

// Name of an ISO 639-1 language code ("en" -> "English"); the code itself when it is not known,
// "Unknown" when the disc sets no language (an empty or unprintable code).
std::string LanguageName(const std::string& code);

// The two letters of a language code as the IFO stores them (first letter in the high byte);
// empty when the disc marks no language.
std::string LanguageCode(bool languagePresent, uint16_t langCode);

// Name of an audio coding value of the IFO attributes: 0 AC3, 2 MPEG1, 3 MPEG2, 4 LPCM, 6 DTS.
std::string AudioCodingName(int audioFormat);

// "English AC3 2ch": language name, coding and channel count.
std::string DescribeAudio(const std::string& languageCode, int audioFormat, int channels);

// "English": the language name of a subtitle stream.
std::string DescribeSubtitle(const std::string& languageCode);

} // namespace kvc::discinfo
