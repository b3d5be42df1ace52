#include "SourcePath.h"

#include <QFileInfo>

namespace kvc::disc {

QString NormaliseSource(const QString& source, QString& error) {
    const QFileInfo info(source);
    if (!info.exists()) {
        error = QStringLiteral("%1: no such file or folder").arg(source);
        return {};
    }
    QString path = info.absoluteFilePath();
    if (info.isDir() && !path.endsWith(u'/'))
        path += u'/';
    return path;
}

} // namespace kvc::disc
