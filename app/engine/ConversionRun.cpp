/*
 * Holds the process's single ConversionRun, created on first use.
 */
#include "ConversionRun.h"

namespace kvc::engine {

ConversionRun& ActiveRun() {
    static ConversionRun run;
    return run;
}

} // namespace kvc::engine
