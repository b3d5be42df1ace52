#pragma once
// A program folder for the picker's tests: the shipped profiles plus "Orphan Player" (ID 250),
// whose type names no category, so it belongs to no visible category and shows only in the recent
// list.
#include "ProfileMenuModel.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace kvc::profiletest {

// Writes the profiles into `folder` (which ends with "/" and exists); false when a file cannot be
// written.
inline bool WriteOrphanCatalogue(const QString& folder) {
    const QDir source(QStringLiteral(KVC_SOURCE_DIR "/profile"));
    QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = folder + QStringLiteral("profile/") + source.relativeFilePath(from);
        if (!QDir().mkpath(QFileInfo(to).path()) || !QFile::copy(from, to))
            return false;
    }
    QFile templateFile(source.filePath(QStringLiteral("common_video/MP4_MPEG_4_Video.xml")));
    if (!templateFile.open(QIODevice::ReadOnly))
        return false;
    QString xml = QString::fromUtf8(templateFile.readAll());
    xml.replace(QStringLiteral("desc_s=\"MP4 - MPEG-4 Video\""), QStringLiteral("desc_s=\"Orphan Player\""));
    xml.replace(QStringLiteral("list_index=\"0\" ProfileIcon"),
                QStringLiteral("list_index=\"250\" ProfileIcon"));
    xml.replace(QStringLiteral("ProfileType=\"Common Video\""), QStringLiteral("ProfileType=\"Nowhere\""));
    QDir().mkpath(folder + QStringLiteral("profile/zz_orphans"));
    QFile orphan(folder + QStringLiteral("profile/zz_orphans/Orphan.xml"));
    return orphan.open(QIODevice::WriteOnly) && orphan.write(xml.toUtf8()) == xml.toUtf8().size();
}

// The visible-category position of the category with that name; -1 when none is visible.
inline int PositionOf(const ProfileMenuModel& model, const QString& name) {
    const auto categories = model.VisibleCategories();
    for (size_t i = 0; i < categories.size(); ++i) {
        if (categories[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace kvc::profiletest
