/*
 * Checks that a disc source exists and makes it absolute, adding a trailing slash to folders so
 * both spellings give one text.
 */
#include "SourcePath.h"

#include "FileNames.h"

namespace kvc::disc {

QString NormaliseSource(const QString& source, QString& error) {
    if (!PathExists(source)) {
        error = QStringLiteral("%1: no such file or folder").arg(source);
        return {};
    }
    QString path = AbsoluteFileName(source);
    if (IsFolder(path) && !path.endsWith(u'/'))
        path += u'/';
    return path;
}

} // namespace kvc::disc
