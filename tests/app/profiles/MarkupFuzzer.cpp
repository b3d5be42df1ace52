// libFuzzer target for the XML reader: decoding of file bytes, parsing, a walk over every element
// with attribute reads, and the profile-file walk. Any crash, sanitizer report or hang is a bug;
// rejected input is fine.
#include "Markup.h"
#include "ProfileCatalogue.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace {

void WalkAll(kvc::CMarkup& xml, int depth) {
    while (xml.FindElement()) {
        (void)xml.GetAttribute(u"value");
        (void)xml.GetAttribute(u"list_index");
        (void)xml.GetAttribute(u"a");
        if (depth < 64 && xml.EnterElement()) {
            WalkAll(xml, depth + 1);
            xml.LeaveElement();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString text;
    if (!kvc::DecodeXmlBytes(bytes, text)) {
        return 0;
    }
    kvc::CMarkup xml;
    if (!xml.ParseDocument(text)) {
        return 0;
    }
    WalkAll(xml, 0);
    kvc::CMarkup again;
    again.ParseDocument(text);
    kvc::AVOutputProfile profile;
    (void)kvc::ReadProfileDocument(again, profile);
    return 0;
}
