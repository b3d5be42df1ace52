/*
 * Loads each ".xml" entry one folder level below the program's "profile" folder, then the
 * categories of its config file. It links each profile to the category whose name equals its
 * ProfileType and sorts the profiles by the resulting global ID. Afterwards the GUI picks a
 * profile by ID, by row in a visible category or from the recent list, and edits the current
 * profile's parameter rows. Public operations other than Categories and Profiles take m_mutex and
 * call the Locked helpers, which expect the lock to be held. m_current is an index into
 * m_profiles, so each reader checks it against the vector's size.
 */
#include "ProfileCatalogue.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "Markup.h"

#include <QDir>
#include <algorithm>
#include <climits>

namespace kvc {

ProfileCatalogue g_profileCatalogue;

namespace {

// GetAttribute returns an empty string for an absent attribute, and ReadProfileInt reads that as
// 0.
int IntAttribute(const CMarkup& xml, QStringView name) {
    return ReadProfileInt(xml.GetAttribute(name));
}

} // namespace

bool LoadProfileFile(const QString& path, AVOutputProfile& profile) {
    // The reset means fields the document does not set keep their defaults rather than values from
    // an earlier profile.
    profile = AVOutputProfile{};
    CMarkup xml;
    if (!LoadXmlTextFile(path, xml)) {
        return false;
    }
    return ReadProfileDocument(xml, profile);
}

void ProfileCatalogue::LoadProfileCatalogue(const QString& programFolder) {
    std::lock_guard lock(m_mutex);
    // Everything is cleared first, so a second call rebuilds the catalogue instead of appending to
    // it.
    m_recent.fill(-1);
    m_categories.clear();
    m_profiles.clear();
    m_current = 0;

    QString folder = programFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/')) {
        folder += u'/';
    }
    const QString profileFolder = folder + QStringLiteral("profile");
    const QString configPath = profileFolder + QStringLiteral("/ProfileConfig.xml");

    // Name order stands in for the listing order of the original file system, which sorted.
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    // Only directories are listed here, so files lying directly in the profile folder are never
    // read as profiles.
    const QStringList subfolders =
        QDir(profileFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, order);
    bool failed = false;
    for (const QString& sub : subfolders) {
        const QString subPath = profileFolder + u'/' + sub;
        const QStringList entries = QDir(subPath).entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, order);
        for (const QString& name : entries) {
            const QString path = subPath + u'/' + name;
            const qsizetype dot = path.lastIndexOf(u'.');
            // The extension is compared case-insensitively, so "A.XML" passes. AllEntries also
            // lists subdirectories, so any entry whose name ends in ".xml" is tried.
            if (dot < 0 || path.mid(dot + 1).toLower() != QStringLiteral("xml")) {
                continue;
            }
            if (failed) {
                continue; // one broken file ends the loading; the folders are still listed
            }
            AVOutputProfile profile;
            // Profiles are appended in folder-then-name order, and the stable sort later keeps
            // that order among equal IDs.
            if (LoadProfileFile(path, profile)) {
                m_profiles.push_back(std::move(profile));
            } else {
                failed = true;
            }
        }
    }
    // Categories are read even after a failure, so the profiles already loaded still get theirs.
    // Without a readable config there are no categories and every profile keeps kNoCategory.
    LoadCategories(configPath);
    AssignCategoriesAndSort();
}

void ProfileCatalogue::LoadCategories(const QString& configPath) {
    CMarkup xml;
    if (!LoadXmlTextFile(configPath, xml)) {
        return;
    }
    if (!xml.FindElement(u"profile_config")) {
        return;
    }
    xml.EnterElement();
    while (xml.FindElement(u"profile_item")) {
        AVOutputProfileTypeData category;
        // A negative id or profileIDStart becomes 0, and an icon index outside 0..17 becomes 0.
        // Each category starts hidden until a profile names it.
        category.id = std::max(0, IntAttribute(xml, u"id"));
        category.name = xml.GetAttribute(u"name");
        category.profileIDStart = std::max(0, IntAttribute(xml, u"profileIDStart"));
        category.iconIndex = IntAttribute(xml, u"profileIconIndex");
        if (category.iconIndex < 0 || category.iconIndex >= kCategoryCount) {
            category.iconIndex = 0;
        }
        category.visible = 0;
        m_categories.push_back(std::move(category));
    }
}

void ProfileCatalogue::AssignCategoriesAndSort() {
    for (AVOutputProfile& profile : m_profiles) {
        for (AVOutputProfileTypeData& category : m_categories) {
            // Matching is by exact name. When several categories share a name, the profile takes
            // the last one's id and gets every matching profileIDStart added. For example,
            // list_index 3 in a category with profileIDStart 300 becomes ID 303.
            if (category.name == profile.ProfileType) {
                category.visible = 1;
                profile.categoryId = category.id;
                profile.ID += category.profileIDStart;
            }
        }
    }
    // These entries are addressed by their position in the config, not by their id attribute. The
    // eighteenth is hidden when it exists, and the first is shown whenever any category exists.
    if (static_cast<int>(m_categories.size()) > kAllProfilesCategory) {
        m_categories[kAllProfilesCategory].visible = 0;
    }
    if (!m_categories.empty()) {
        m_categories[kRecentCategory].visible = 1;
    }
    // The stable sort keeps file order among equal IDs. IndexOfLocked takes the first profile with
    // an ID, while the recent list scans from the back and takes the last.
    std::stable_sort(m_profiles.begin(), m_profiles.end(),
                     [](const AVOutputProfile& a, const AVOutputProfile& b) { return a.ID < b.ID; });
}

// Load resets m_current to 0, so the first profile after sorting is current until a profile is
// selected.
AVOutputProfile* ProfileCatalogue::CurrentLocked() {
    if (m_current < 0 || m_current >= static_cast<int>(m_profiles.size())) {
        return nullptr;
    }
    return &m_profiles[m_current];
}

AVOutputProfile* ProfileCatalogue::GetCurrentProfile() {
    std::lock_guard lock(m_mutex);
    return CurrentLocked();
}

std::optional<AVOutputProfile> ProfileCatalogue::CurrentProfileCopy() const {
    std::lock_guard lock(m_mutex);
    if (m_current < 0 || m_current >= static_cast<int>(m_profiles.size())) {
        return std::nullopt;
    }
    return m_profiles[m_current];
}

std::optional<AVOutputProfile> ProfileCatalogue::ProfileCopyByID(int globalProfileId) const {
    std::lock_guard lock(m_mutex);
    const int index = IndexOfLocked(globalProfileId);
    if (index < 0)
        return std::nullopt;
    return m_profiles[index];
}

int ProfileCatalogue::CurrentIndex() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

int ProfileCatalogue::CurrentProfileId() const {
    std::lock_guard lock(m_mutex);
    if (m_current < 0 || m_current >= static_cast<int>(m_profiles.size())) {
        return 0;
    }
    return m_profiles[m_current].ID;
}

std::array<int, kRecentSlots> ProfileCatalogue::Recent() const {
    std::lock_guard lock(m_mutex);
    return m_recent;
}

int ProfileCatalogue::IndexOfLocked(int globalProfileId) const {
    const auto it = std::find_if(m_profiles.begin(), m_profiles.end(),
                                 [&](const AVOutputProfile& p) { return p.ID == globalProfileId; });
    return it == m_profiles.end() ? -1 : static_cast<int>(it - m_profiles.begin());
}

void ProfileCatalogue::SelectProfileByIDLocked(int globalProfileId) {
    // An unknown ID selects index 0 instead of keeping the previous selection.
    m_current = std::max(IndexOfLocked(globalProfileId), 0);
}

void ProfileCatalogue::SelectProfileByID(int globalProfileId) {
    std::lock_guard lock(m_mutex);
    SelectProfileByIDLocked(globalProfileId);
}

// visiblePosition counts only visible categories: with the entries visible, hidden, visible,
// position 1 is the third entry. The chosen category's id then decides the list: the All Profiles
// id lists every profile, and any other id lists the profiles with that categoryId.
std::vector<AVOutputProfile*> ProfileCatalogue::ListLocked(int visiblePosition) {
    std::vector<AVOutputProfile*> list;
    const AVOutputProfileTypeData* chosen = nullptr;
    int visibleCount = 0;
    for (const AVOutputProfileTypeData& category : m_categories) {
        if (!category.visible) {
            continue;
        }
        if (visibleCount == visiblePosition) {
            chosen = &category;
            break;
        }
        ++visibleCount;
    }
    if (chosen != nullptr && chosen->id != kRecentCategory) {
        for (AVOutputProfile& profile : m_profiles) {
            if (chosen->id == kAllProfilesCategory || profile.categoryId == chosen->id) {
                list.push_back(&profile);
            }
        }
        return list;
    }
    // This is reached for the recent category and also when the position lies beyond the visible
    // categories, so such positions show the recent list. Slots keep recent order, and an ID that
    // no profile has gives no row.
    for (int id : m_recent) {
        if (id == -1) {
            continue;
        }
        for (auto it = m_profiles.rbegin(); it != m_profiles.rend(); ++it) {
            if (it->ID == id) {
                list.push_back(&*it);
                break;
            }
        }
    }
    return list;
}

std::vector<AVOutputProfile*> ProfileCatalogue::ListProfilesOfCategory(int visiblePosition) {
    std::lock_guard lock(m_mutex);
    return ListLocked(visiblePosition);
}

void ProfileCatalogue::SelectProfileFromList(int row, int visiblePosition) {
    std::lock_guard lock(m_mutex);
    const std::vector<AVOutputProfile*> list = ListLocked(visiblePosition);
    if (row >= 0 && row < static_cast<int>(list.size())) {
        SelectProfileByIDLocked(list[row]->ID);
    }
}

void ProfileCatalogue::PushRecentProfile(int globalProfileId) {
    std::lock_guard lock(m_mutex);
    // A profile already in the list is not moved to the front. Otherwise each entry shifts back
    // one slot and the last one is dropped.
    if (std::find(m_recent.begin(), m_recent.end(), globalProfileId) != m_recent.end()) {
        return;
    }
    std::move_backward(m_recent.begin(), m_recent.end() - 1, m_recent.end());
    m_recent[0] = globalProfileId;
}

std::pair<int, int> ProfileCatalogue::LocateCurrentProfile() {
    std::lock_guard lock(m_mutex);
    const AVOutputProfile* current = CurrentLocked();
    if (current == nullptr) {
        return {0, 0};
    }
    int position = 0;
    // categoryId is taken as a position in m_categories, and the visible entries before it give
    // the visible position. For example, with entries 0 and 2 visible and 1 hidden, category 2 is
    // at position 1. A hidden or out-of-range category leaves position 0.
    const int categoryIndex = current->categoryId;
    if (categoryIndex >= 0 && categoryIndex < static_cast<int>(m_categories.size()) &&
        m_categories[categoryIndex].visible) {
        for (int i = 0; i < categoryIndex; ++i) {
            position += m_categories[i].visible ? 1 : 0;
        }
    }
    const std::vector<AVOutputProfile*> list = ListLocked(position);
    const auto it = std::find(list.begin(), list.end(), current);
    const int row = it == list.end() ? 0 : static_cast<int>(it - list.begin());
    return {position, row};
}

void ProfileCatalogue::SelectQuickSetting(int row) {
    std::lock_guard lock(m_mutex);
    AVOutputProfile* profile = CurrentLocked();
    // Only quickSettings.current changes here; the preset's vb and ab rows are not applied to the
    // bitrate parameters.
    if (profile == nullptr || row < 0 || row >= static_cast<int>(profile->quickSettings.presets.size())) {
        return;
    }
    profile->quickSettings.current = profile->quickSettings.presets[row];
}

namespace {

// Rows outside the choices are ignored, so -1 in ProfileChoiceRows leaves that parameter
// unchanged. curIndex takes the item's stored index rather than the row.
void SelectRow(ValueListParam& param, int row) {
    if (row < 0 || row >= static_cast<int>(param.choices.size())) {
        return;
    }
    param.curIndex = param.choices[row].index;
    param.curValue = param.choices[row].value;
}

} // namespace

void ProfileCatalogue::SelectVideoBitrateRow(int row) {
    std::lock_guard lock(m_mutex);
    if (AVOutputProfile* profile = CurrentLocked()) {
        SelectRow(profile->videoBitrate, row);
    }
}

void ProfileCatalogue::SelectAudioBitrateRow(int row) {
    std::lock_guard lock(m_mutex);
    if (AVOutputProfile* profile = CurrentLocked()) {
        SelectRow(profile->audioBitrate, row);
    }
}

void ProfileCatalogue::ApplyProfileChoices(const ProfileChoiceRows& rows, float volume) {
    std::lock_guard lock(m_mutex);
    AVOutputProfile* profile = CurrentLocked();
    if (profile == nullptr) {
        return;
    }
    SelectRow(profile->videoCodec, rows.videoCodec);
    SelectRow(profile->videoSize, rows.videoSize);
    SelectRow(profile->videoBitrate, rows.videoBitrate);
    SelectRow(profile->frameRate, rows.frameRate);
    SelectRow(profile->audioBitrate, rows.audioBitrate);
    SelectRow(profile->audioCodec, rows.audioCodec);
    SelectRow(profile->sampleRate, rows.sampleRate);
    SelectRow(profile->channels, rows.channels);
    SelectRow(profile->aspect, rows.aspect);
    SelectRow(profile->tvMode, rows.tvMode);
    // The volume is set every time, whatever the rows hold.
    profile->volume = volume;
}

void InstallCatalogueSettingsHooks(ProfileCatalogue& catalogue, const QString& programFolder) {
    SettingsCatalogueHooks hooks;
    // programFolder is captured by value and the catalogue by reference, so the catalogue must
    // outlive the installed hooks. An empty folder is resolved only when the hook runs.
    hooks.loadCatalogue = [&catalogue, programFolder] {
        catalogue.LoadProfileCatalogue(programFolder.isEmpty() ? ExecutableFolder() : programFolder);
    };
    hooks.selectProfile = [&catalogue](int id) { catalogue.SelectProfileByID(id); };
    hooks.currentProfileId = [&catalogue] { return catalogue.CurrentProfileId(); };
    SetSettingsCatalogueHooks(std::move(hooks));
}

} // namespace kvc
