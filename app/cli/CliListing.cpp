/*
 * Turns the profile catalogue and a source's title rows into what the "profiles" and "list"
 * commands print, each either as aligned text or as indented JSON. Profiles are sorted by ID
 * through ById, and their category names are looked up by id in the catalogue. For titles, the
 * chapter count and aspect are parsed out of each row's source text, while length and range come
 * from the row's first two column texts. Only the plain title text is passed through
 * EncodeFileName; the JSON forms are returned as Qt writes them.
 */
#include "CliListing.h"

#include "ChapterMarks.h"
#include "FileNames.h"
#include "ProfileCatalogue.h"
#include "TitleListRules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace kvc::cli {

namespace {

// The pointers point into the catalogue's own storage, so they stay valid only while its profile
// list is unchanged. The stable sort keeps profiles that share an ID in catalogue order.
std::vector<const AVOutputProfile*> ById(const ProfileCatalogue& catalogue) {
    std::vector<const AVOutputProfile*> profiles;
    for (const AVOutputProfile& p : catalogue.Profiles())
        profiles.push_back(&p);
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const AVOutputProfile* a, const AVOutputProfile* b) { return a->ID < b->ID; });
    return profiles;
}

// This is a linear search on every call. An id that no category has yields an empty name, which
// prints as a blank column or an empty JSON string.
QString CategoryName(const ProfileCatalogue& catalogue, int categoryId) {
    for (const AVOutputProfileTypeData& c : catalogue.Categories()) {
        if (c.id == categoryId)
            return c.name;
    }
    return {};
}

// Where each chapter's first picture plays, in seconds from the title's start to the
// millisecond: the time its mark has in a file of the whole title, and the time --start takes.
QJsonArray ChapterStartSeconds(const DiscTitle& title) {
    QJsonArray starts;
    for (double start : title.chapterStarts)
        starts.append(engine::ClockMsOfTitleSeconds(start, static_cast<uint32_t>(title.pictureHeight)) /
                      1000.0);
    return starts;
}

// Takes everything after the last '/'. A path without '/' gives an index of -1, so mid(0) returns
// the whole path.
QString FileName(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The expression is compiled once. "Title01(3Chapters) 4:3" captures "3" and "4:3". Text of any
// other form does not match, so ChaptersOf gives 0 and AspectOf gives an empty string.
QRegularExpressionMatch SourceTextParts(const TitleEntry& row) {
    static const QRegularExpression form(QStringLiteral("^Title\\d+\\((\\d+)Chapters\\) (.*)$"));
    return form.match(row.sourceText);
}

// Pads to width by display characters; the texts here are short and single-width.
QString Pad(const QString& text, int width) {
    return text.leftJustified(width, u' ');
}

} // namespace

int ChaptersOf(const TitleEntry& row) {
    const auto m = SourceTextParts(row);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString AspectOf(const TitleEntry& row) {
    const auto m = SourceTextParts(row);
    return m.hasMatch() ? m.captured(2) : QString();
}

QByteArray ProfilesText(const ProfileCatalogue& catalogue) {
    const auto profiles = ById(catalogue);
    // Each width starts at the length of its heading ("Category" is 8, "Name" is 4), so no column
    // is narrower than its heading. Lengths are counted in QString units.
    int categoryWidth = 8;
    int nameWidth = 4;
    for (const AVOutputProfile* p : profiles) {
        categoryWidth =
            std::max(categoryWidth, static_cast<int>(CategoryName(catalogue, p->categoryId).size()));
        nameWidth = std::max(nameWidth, static_cast<int>(p->desc_s.size()));
    }
    // Every column gets two spaces beyond its widest entry. ID and Format have fixed widths of 5
    // and 10, and leftJustified does not cut longer text.
    QString out = Pad(QStringLiteral("ID"), 5) + Pad(QStringLiteral("Category"), categoryWidth + 2) +
                  Pad(QStringLiteral("Name"), nameWidth + 2) + Pad(QStringLiteral("Format"), 10) +
                  QStringLiteral("Extension\n");
    for (const AVOutputProfile* p : profiles) {
        out += Pad(QString::number(p->ID), 5) +
               Pad(CategoryName(catalogue, p->categoryId), categoryWidth + 2) +
               Pad(p->desc_s, nameWidth + 2) + Pad(p->format, 10) + p->ext + u'\n';
    }
    return out.toUtf8();
}

QByteArray ProfilesJson(const ProfileCatalogue& catalogue) {
    QJsonArray array;
    for (const AVOutputProfile* p : ById(catalogue)) {
        QJsonObject o;
        o["id"] = p->ID;
        o["category"] = CategoryName(catalogue, p->categoryId);
        o["name"] = p->desc_s;
        o["format"] = p->format;
        o["extension"] = p->ext;
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QByteArray TitlesText(const std::vector<TitleEntry>& rows) {
    QString out;
    for (const TitleEntry& row : rows) {
        const DiscTitle& t = row.discTitle;
        // "[x]" marks the rows the list checks. This is the title convert takes when neither
        // --title nor --all is given.
        out += QStringLiteral("%1 Title %2  length %3  chapters %4  aspect %5  range %6  angles %7  %8\n")
                   .arg(row.checked ? QStringLiteral("[x]") : QStringLiteral("[ ]"))
                   .arg(row.TitleNumber())
                   .arg(row.columnTexts[0])
                   .arg(ChaptersOf(row))
                   .arg(AspectOf(row))
                   .arg(row.columnTexts[1])
                   .arg(t.angles.size())
                   .arg(row.status);
        // The stream lines are numbered from 0, the positions that --audio and --subtitle accept.
        for (int i = 0; i < t.audioNames.size(); ++i)
            out += QStringLiteral("      audio %1: %2\n").arg(i).arg(t.audioNames[i]);
        for (int i = 0; i < t.subtitleNames.size(); ++i)
            out += QStringLiteral("      subtitle %1: %2\n").arg(i).arg(t.subtitleNames[i]);
        out += QStringLiteral("      destination: %1\n").arg(row.destinationPath);
    }
    return EncodeFileName(out);
}

QByteArray TitlesJson(const QString& source, const std::vector<TitleEntry>& rows) {
    QJsonArray titles;
    for (const TitleEntry& row : rows) {
        const DiscTitle& t = row.discTitle;
        QJsonObject o;
        o["title"] = row.TitleNumber();
        o["length"] = row.columnTexts[0];
        o["lengthSeconds"] = t.durationSeconds;
        o["chapters"] = ChaptersOf(row);
        o["chapterStarts"] = ChapterStartSeconds(t);
        o["aspect"] = AspectOf(row);
        o["range"] = row.columnTexts[1];
        o["audio"] = QJsonArray::fromStringList(t.audioNames);
        o["subtitles"] = QJsonArray::fromStringList(t.subtitleNames);
        // The angle count is cast to int so the JSON value is built from an integer.
        o["angles"] = static_cast<int>(t.angles.size());
        // The row's checked value is compared with 0 to become a JSON boolean.
        o["checked"] = row.checked != 0;
        o["destination"] = row.destinationPath;
        o["file"] = FileName(row.destinationPath);
        o["sizeEstimateMB"] = row.sizeEstimate;
        o["status"] = row.status;
        titles.append(o);
    }
    QJsonObject top;
    top["source"] = source;
    top["titles"] = titles;
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

} // namespace kvc::cli
