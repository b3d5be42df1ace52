#pragma once
// Makes the application's main screens for the controller and shows them.
#include "AppScreen.h"

namespace kvc {

std::unique_ptr<AppScreen> MakeApplicationScreen(ScreenKind kind);

} // namespace kvc
