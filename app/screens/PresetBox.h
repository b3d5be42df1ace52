#pragma once
// The quality presets of the current profile in a drop-down list, as the output settings and the
// title list show them.
class QComboBox;

namespace kvc {
struct AVOutputProfile;

// Lists the profile's presets with its current one selected; the box is enabled only when the
// profile lets a preset be chosen. No profile empties and disables it.
void FillPresetBox(QComboBox& box, const AVOutputProfile* profile);

} // namespace kvc
