#pragma once
// UTF-8 <-> UTF-16 conversion. Invalid input becomes U+FFFD instead of failing.
#include <QString>
#include <string>
#include <string_view>

namespace kvc {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

inline QString FromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// Cuts text to at most maxUnits UTF-16 code units without splitting a surrogate pair.
QString CutUtf16(const QString& text, qsizetype maxUnits);

} // namespace kvc
