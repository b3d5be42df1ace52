/*
 * Turns a stream's IFO attributes into display text: LanguageCode takes the two letters out of the
 * packed 16-bit field, LanguageName looks them up in a fixed table of names, and DescribeAudio and
 * DescribeSubtitle join the name with the coding and channel count. No state is kept between
 * calls.
 */
#include "StreamNames.h"

#include <array>
#include <cctype>
#include <string_view>

namespace kvc::discinfo {
namespace {

// One table entry; both views point at string literals, so the whole table can be constexpr.
struct Language {
    std::string_view code;
    std::string_view name;
};

// ISO 639-1 codes as DVDs carry them, sorted by code.
constexpr std::array<Language, 98> kLanguages{{
    {"aa", "Afar"},          {"af", "Afrikaans"},   {"am", "Amharic"},    {"ar", "Arabic"},
    {"as", "Assamese"},      {"az", "Azerbaijani"}, {"be", "Belarusian"}, {"bg", "Bulgarian"},
    {"bn", "Bengali"},       {"bo", "Tibetan"},     {"br", "Breton"},     {"bs", "Bosnian"},
    {"ca", "Catalan"},       {"co", "Corsican"},    {"cs", "Czech"},      {"cy", "Welsh"},
    {"da", "Danish"},        {"de", "German"},      {"el", "Greek"},      {"en", "English"},
    {"eo", "Esperanto"},     {"es", "Spanish"},     {"et", "Estonian"},   {"eu", "Basque"},
    {"fa", "Persian"},       {"fi", "Finnish"},     {"fj", "Fijian"},     {"fo", "Faroese"},
    {"fr", "French"},        {"fy", "Frisian"},     {"ga", "Irish"},      {"gd", "Gaelic"},
    {"gl", "Galician"},      {"gn", "Guarani"},     {"gu", "Gujarati"},   {"ha", "Hausa"},
    {"he", "Hebrew"},        {"hi", "Hindi"},       {"hr", "Croatian"},   {"hu", "Hungarian"},
    {"hy", "Armenian"},      {"id", "Indonesian"},  {"is", "Icelandic"},  {"it", "Italian"},
    {"iw", "Hebrew"},        {"ja", "Japanese"},    {"jv", "Javanese"},   {"ka", "Georgian"},
    {"kk", "Kazakh"},        {"km", "Khmer"},       {"kn", "Kannada"},    {"ko", "Korean"},
    {"ks", "Kashmiri"},      {"ku", "Kurdish"},     {"ky", "Kirghiz"},    {"la", "Latin"},
    {"lb", "Luxembourgish"}, {"lo", "Lao"},         {"lt", "Lithuanian"}, {"lv", "Latvian"},
    {"mg", "Malagasy"},      {"mi", "Maori"},       {"mk", "Macedonian"}, {"ml", "Malayalam"},
    {"mn", "Mongolian"},     {"mr", "Marathi"},     {"ms", "Malay"},      {"mt", "Maltese"},
    {"my", "Burmese"},       {"ne", "Nepali"},      {"nl", "Dutch"},      {"no", "Norwegian"},
    {"pa", "Punjabi"},       {"pl", "Polish"},      {"ps", "Pashto"},     {"pt", "Portuguese"},
    {"qu", "Quechua"},       {"ro", "Romanian"},    {"ru", "Russian"},    {"sa", "Sanskrit"},
    {"sd", "Sindhi"},        {"si", "Sinhalese"},   {"sk", "Slovak"},     {"sl", "Slovenian"},
    {"so", "Somali"},        {"sq", "Albanian"},    {"sr", "Serbian"},    {"sv", "Swedish"},
    {"sw", "Swahili"},       {"ta", "Tamil"},       {"te", "Telugu"},     {"th", "Thai"},
    {"tl", "Tagalog"},       {"tr", "Turkish"},     {"uk", "Ukrainian"},  {"ur", "Urdu"},
    {"vi", "Vietnamese"},    {"zh", "Chinese"},
}};

} // namespace

// The input is lowercased first so "EN" finds "en", then all entries are scanned in order; the
// sort order of the table is not used. Both "he" and "iw" give "Hebrew".
std::string LanguageName(const std::string& code) {
    if (code.empty())
        return "Unknown";
    std::string lower;
    for (char c : code)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Language& language : kLanguages) {
        if (language.code == lower)
            return std::string(language.name);
    }
    // An unknown code comes back lowercased, not as given: "XX" gives "xx".
    return lower;
}

// The first letter sits in the high byte: 0x656E gives 'e' and 'n', so "en". When languagePresent
// is false the bits are ignored entirely.
std::string LanguageCode(bool languagePresent, uint16_t langCode) {
    if (!languagePresent)
        return {};
    const char first = static_cast<char>(langCode >> 8);
    const char second = static_cast<char>(langCode & 0xff);
    // Discs that mark a language but leave the code blank or binary carry no usable language.
    if (!std::isalpha(static_cast<unsigned char>(first)) || !std::isalpha(static_cast<unsigned char>(second)))
        return {};
    // Always exactly two letters, in the case the disc stored them; LanguageName lowercases them
    // later.
    return std::string{first, second};
}

// Coding values 1, 5, 7 and any value outside the table all map to "Other".
std::string AudioCodingName(int audioFormat) {
    switch (audioFormat) {
    case 0:
        return "AC3";
    case 2:
        return "MPEG1";
    case 3:
        return "MPEG2";
    case 4:
        return "LPCM";
    case 6:
        return "DTS";
    default:
        return "Other";
    }
}

// Example: ("de", 0, 6) gives "German AC3 6ch"; an empty code gives "Unknown AC3 6ch". The channel
// count is printed as passed in.
std::string DescribeAudio(const std::string& languageCode, int audioFormat, int channels) {
    return LanguageName(languageCode) + " " + AudioCodingName(audioFormat) + " " + std::to_string(channels) +
           "ch";
}

// Only the language, so an empty code gives "Unknown".
std::string DescribeSubtitle(const std::string& languageCode) {
    return LanguageName(languageCode);
}

} // namespace kvc::discinfo
