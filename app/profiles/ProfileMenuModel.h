#pragma once
// What the profile picker shows and does, free of widgets: the visible categories (the recent
// list first), the profiles of one of them, where the current profile sits, a choice (which makes
// the profile current and puts it on the recent list) and the search by typed name across every
// category.
#include "ProfileCatalogue.h"

#include <QStringList>
#include <utility>
#include <vector>

namespace kvc {

struct ProfileMenuCategory {
    QString name;
    int iconIndex = 0;
};

struct ProfileMenuEntry {
    int globalProfileId = 0;
    QString title;       // desc_s
    QString description; // desc_l
    int iconIndex = 0;   // ProfileIcon
};

// The icon index the picker field draws for a category id: the id itself for 0 to 17, else 0.
int FieldIconIndex(int categoryId);

class ProfileMenuModel {
public:
    explicit ProfileMenuModel(ProfileCatalogue& catalogue) : m_catalogue(catalogue) {}

    std::vector<ProfileMenuCategory> VisibleCategories() const;
    std::vector<ProfileMenuEntry> ProfilesAt(int visiblePosition) const;
    // {visible-category position, row} of the current profile; {0, 0} without one.
    std::pair<int, int> LocateCurrent() const;
    // Makes the profile at the row of that category current and puts it on the recent list; a row
    // naming no profile changes nothing. False when nothing was chosen.
    bool Choose(int visiblePosition, int row);
    // The same for a profile found by the typed search.
    bool ChooseById(int globalProfileId);
    // The profiles whose display name holds every blank-separated word of the text (case
    // ignored), each once, in catalogue order; none for a text without words.
    std::vector<ProfileMenuEntry> Search(const QString& text) const;

private:
    ProfileCatalogue& m_catalogue;
};

} // namespace kvc
