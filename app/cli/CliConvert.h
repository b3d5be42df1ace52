#pragma once
// "convert": one batch through the batch driver, as the title list would run it.
#include "CliOptions.h"

namespace kvc::cli {

// Exit status: 0 every title completed, 1 a title failed (or the batch did not start), 2 a
// usage or source error, 130 stopped by Ctrl-C. stopSignal is SIGTERM, SIGHUP or SIGPIPE when
// one of them stopped the batch (the caller ends the process by it once the log is closed),
// otherwise 0.
int RunConvert(const CliOptions& options, int& stopSignal);

} // namespace kvc::cli
