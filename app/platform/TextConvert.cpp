/*
 * Converts between UTF-8 and UTF-16 through QString.
 */
#include "TextConvert.h"

namespace kvc {

std::u16string Utf8ToUtf16(std::string_view utf8) {
    const QString text = FromUtf8(utf8);
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size())).toUtf8().toStdString();
}

QString CutUtf16(const QString& text, qsizetype maxUnits) {
    if (maxUnits <= 0)
        return {};
    if (text.size() <= maxUnits)
        return text;
    qsizetype n = maxUnits;
    // Example: maxUnits 3 on "ab" followed by a surrogate pair (4 units). Unit 2 is high and unit
    // 3 is low, so n drops to 2 and the result is "ab".
    if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
        --n;
    return text.left(n);
}

} // namespace kvc
