#pragma once
// The output folder of a run or batch: made before anything is written, and the reason in a
// user's words when it or a file in it cannot be written.
#include <QString>

namespace kvc::engine {

// Why a file or folder could not be written, from its errno value: the disk is full,
// permission denied, the name is too long, a file stands where a folder should be; the
// system's own text for anything else.
QString WriteFailureReason(int error);

// Makes the folder and its missing parents, byte for byte as named. Empty when the folder
// exists or was made, otherwise "cannot create <folder>: <reason>".
QString CreateOutputFolder(const QString& folder);

} // namespace kvc::engine
