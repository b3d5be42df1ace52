/*
 * Refills a combo box from a profile's quick settings: names from PresetNames, then the current
 * preset selected, then the box enabled as PresetListEnabled decides.
 */
#include "PresetBox.h"

#include "ProfileCatalogue.h"
#include "ProfileCustomization.h"

#include <QComboBox>

namespace kvc {

void FillPresetBox(QComboBox& box, const AVOutputProfile* profile) {
    box.clear();
    if (profile == nullptr) {
        box.setEnabled(false);
        return;
    }
    box.addItems(PresetNames(profile->quickSettings));
    const int current = profile->quickSettings.current.id;
    // An id outside the list, such as -1, leaves no row selected.
    box.setCurrentIndex(current >= 0 && current < box.count() ? current : -1);
    box.setEnabled(PresetListEnabled(profile->quickSettings));
}

} // namespace kvc
