/*
 * Derives the drive panel's used and free figures from capacity and free space, and formats a
 * labelled byte count in binary units.
 */
#include "DriveFigures.h"

namespace kvc::devices {

DriveFigures FiguresFrom(const SpaceFigures& space) {
    // Free is clamped to capacity, so used cannot wrap below zero: capacity 100 and free 120 give
    // used 0 and free 100.
    const quint64 free = std::min(space.free, space.capacity);
    return {space.capacity, space.capacity - free, free};
}

QString FigureText(const QString& what, quint64 bytes) {
    constexpr quint64 kKiB = 1024;
    constexpr quint64 kMiB = kKiB * 1024;
    constexpr quint64 kGiB = kMiB * 1024;
    const QByteArray label = what.toUtf8();
    // Strictly above: exactly 1 GiB shows as "1024.00 MB".
    if (bytes > kGiB)
        return QString::asprintf("%s: %2.2f GB", label.constData(), double(bytes) / double(kGiB));
    if (bytes > kMiB)
        return QString::asprintf("%s: %2.2f MB", label.constData(), double(bytes) / double(kMiB));
    return QString::asprintf("%s: %2.2f KB", label.constData(), double(bytes) / double(kKiB));
}

} // namespace kvc::devices
