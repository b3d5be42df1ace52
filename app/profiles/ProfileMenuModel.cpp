/*
 * Presents the profile catalogue to the picker without widgets: categories filtered by their
 * visible flag, profiles turned into entries of id, titles and icon, and choices forwarded to the
 * catalogue's selection and recent list. The model holds only a reference to the catalogue, so
 * every call reflects the catalogue's state at that moment.
 */
#include "ProfileMenuModel.h"

namespace kvc {
namespace {

ProfileMenuEntry EntryOf(const AVOutputProfile& profile) {
    return {profile.ID, profile.desc_s, profile.desc_l, profile.ProfileIcon};
}

} // namespace

int FieldIconIndex(int categoryId) {
    // Ids from 0 to kCategoryCount - 1 map to themselves; negatives and anything larger fall back
    // to icon 0.
    return categoryId >= 0 && categoryId < kCategoryCount ? categoryId : 0;
}

std::vector<ProfileMenuCategory> ProfileMenuModel::VisibleCategories() const {
    std::vector<ProfileMenuCategory> visible;
    for (const AVOutputProfileTypeData& category : m_catalogue.Categories()) {
        if (category.visible)
            visible.push_back({category.name, category.iconIndex});
    }
    return visible;
}

std::vector<ProfileMenuEntry> ProfileMenuModel::ProfilesAt(int visiblePosition) const {
    std::vector<ProfileMenuEntry> entries;
    for (const AVOutputProfile* profile : m_catalogue.ListProfilesOfCategory(visiblePosition)) {
        // A null pointer ends the list, so profiles after it are not shown.
        if (profile == nullptr)
            break;
        entries.push_back(EntryOf(*profile));
    }
    return entries;
}

std::pair<int, int> ProfileMenuModel::LocateCurrent() const {
    return m_catalogue.LocateCurrentProfile();
}

bool ProfileMenuModel::Choose(int visiblePosition, int row) {
    const std::vector<ProfileMenuEntry> entries = ProfilesAt(visiblePosition);
    // The row is checked against a fresh list of that category before the catalogue is touched.
    if (row < 0 || row >= static_cast<int>(entries.size()))
        return false;
    // The catalogue takes the row first and the category position second.
    m_catalogue.SelectProfileFromList(row, visiblePosition);
    m_catalogue.PushRecentProfile(m_catalogue.CurrentProfileId());
    return true;
}

bool ProfileMenuModel::ChooseById(int globalProfileId) {
    // The copy lookup only checks that the id names a profile.
    if (!m_catalogue.ProfileCopyByID(globalProfileId))
        return false;
    m_catalogue.SelectProfileByID(globalProfileId);
    m_catalogue.PushRecentProfile(m_catalogue.CurrentProfileId());
    return true;
}

std::vector<ProfileMenuEntry> ProfileMenuModel::Search(const QString& text) const {
    // Words are split on spaces only, so "mp4  phone" gives two words while tabs stay inside a
    // word.
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    std::vector<ProfileMenuEntry> found;
    if (words.isEmpty())
        return found;
    for (const AVOutputProfile& profile : m_catalogue.Profiles()) {
        bool matches = true;
        for (const QString& word : words)
            matches = matches && profile.desc_s.contains(word, Qt::CaseInsensitive);
        if (matches)
            found.push_back(EntryOf(profile));
    }
    return found;
}

} // namespace kvc
