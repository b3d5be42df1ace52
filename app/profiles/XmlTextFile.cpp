#include "LogChannel.h"
#include "Markup.h"

#include <QFile>

namespace kvc {

bool LoadXmlTextFile(const QString& path, CMarkup& markup) {
    const QByteArray pathUtf8 = path.toUtf8();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxXmlFileBytes) {
        WriteLog(LogError, "Cannot open file:%s ", pathUtf8.constData());
        return false;
    }
    // Read at most one byte past the limit so a file that grows while it is read stays bounded.
    const QByteArray bytes = file.read(kMaxXmlFileBytes + 1);
    if (bytes.size() > kMaxXmlFileBytes) {
        WriteLog(LogError, "Cannot open file:%s ", pathUtf8.constData());
        return false;
    }
    QString text;
    if (!DecodeXmlBytes(bytes, text)) {
        WriteLog(LogError, "Error converting file to string (may contain binary data) file name:%s",
                 pathUtf8.constData());
        return false;
    }
    if (!markup.ParseDocument(text)) {
        WriteLog(LogError, "Set Doc error, file name:%s", pathUtf8.constData());
        return false;
    }
    return true;
}

} // namespace kvc
