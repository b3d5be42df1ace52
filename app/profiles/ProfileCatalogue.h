#pragma once
// The application-wide store of output profiles: every profile read from the "profile" folder
// beside the program, the categories of "ProfileConfig.xml", the current profile (the one the
// next conversion uses) and the recent list, with the operations the screens and dialogs use to
// pick a profile and change its parameter choices.
#include <QString>
#include <array>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kvc {

struct struValueListItem {
    int index = 0; // position in its list, 0-based, in file order
    QString value;
};

// One encoder parameter of a profile with its choices.
struct ValueListParam {
    int value_list_count = 0; // 0 = the profile has no such parameter
    int style = 0;            // 1 = shown but locked, 5 = changeable
    int curIndex = 0;
    QString curValue; // what the engine uses; may name a value that is not in the list
    int defIndex = 0;
    QString defValue;
    std::vector<struValueListItem> choices;
};

struct struQuickSettingItem {
    int id = 0; // the preset's row in the preset list
    QString name;
    int vb = 0; // video bitrate row this preset selects
    int ab = 0; // audio bitrate row this preset selects
};

struct QuickSettingGroup {
    int value_list_count = 0;
    int style = 0;
    struQuickSettingItem current;
    struQuickSettingItem defaults;
    std::vector<struQuickSettingItem> presets;
};

// Category id of a profile whose ProfileType names no category: it shows only under
// "All Profiles" and in the recent list.
constexpr int kNoCategory = -1;

struct AVOutputProfile {
    QuickSettingGroup quickSettings;
    ValueListParam videoCodec;
    ValueListParam videoSize;
    ValueListParam videoBitrate;
    ValueListParam frameRate;
    ValueListParam tvMode;
    ValueListParam audioCodec;
    ValueListParam audioBitrate;
    ValueListParam sampleRate;
    ValueListParam channels;
    ValueListParam aspect;
    float volume = 100.0f; // percent
    QString format;
    QString ext;    // without the dot
    QString desc_l; // long description
    QString desc_s; // display name
    int ID = 0;     // list_index in the file; the GlobalProfileID after loading
    int categoryId = kNoCategory;
    QString ProfileType;
    int ProfileIcon = 0;
};

struct AVOutputProfileTypeData {
    int id = 0;
    QString name;
    int iconIndex = 0;
    int profileIDStart = 0;
    int visible = 0;
};

// Rows chosen in the customization dialog; a row outside its list leaves that parameter alone.
struct ProfileChoiceRows {
    int videoCodec = -1;
    int videoSize = -1;
    int videoBitrate = -1;
    int frameRate = -1;
    int audioBitrate = -1;
    int audioCodec = -1;
    int sampleRate = -1;
    int channels = -1;
    int aspect = -1;
    int tvMode = -1;
};

// GlobalProfileIDs with fixed meanings elsewhere in the program.
constexpr int kTvOutProfileId = 10;
constexpr int kAspectRowProfileId = 111;
constexpr int kFirstAudioProfileId = 300;
constexpr int kTaggedAudioProfileId = 302;
constexpr int kFixedRateProfileIdA = 307; // size estimate counts 172 kbit/s
constexpr int kFixedRateProfileIdB = 308;

constexpr int kRecentSlots = 10;
constexpr int kCategoryCount = 18;
constexpr int kRecentCategory = 0;
constexpr int kAllProfilesCategory = 17;

class CMarkup;

// Reads one profile file; false when the file cannot be read or lacks a required element.
bool LoadProfileFile(const QString& path, AVOutputProfile& profile);
// The same walk over a document already parsed into `xml` (cursor at document level).
bool ReadProfileDocument(CMarkup& xml, AVOutputProfile& profile);
// Integers of the profile files: leading blanks, an optional sign, then digits up to the first
// other character; anything else reads as 0, and values beyond the int range are clamped.
int ReadProfileInt(const QString& text);

// Locking: the catalogue is filled once at start-up; afterwards the GUI thread changes the
// selection and parameter choices while a conversion thread may read the current profile.
// Every operation takes m_mutex. GetCurrentProfile, ListProfilesOfCategory, Categories and
// Profiles hand out pointers and references into arrays that only LoadProfileCatalogue changes
// (at start-up, before any reader exists); they are for the GUI thread. The conversion thread
// takes a CurrentProfileCopy instead.
class ProfileCatalogue {
public:
    // programFolder ends with "/"; the profiles are read from programFolder + "profile".
    void LoadProfileCatalogue(const QString& programFolder);

    AVOutputProfile* GetCurrentProfile();
    std::optional<AVOutputProfile> CurrentProfileCopy() const;
    // A copy of the profile with that ID, for a job of its own; nothing when no profile has it.
    std::optional<AVOutputProfile> ProfileCopyByID(int globalProfileId) const;
    void SelectProfileByID(int globalProfileId);
    void SelectProfileFromList(int row, int visiblePosition);
    void PushRecentProfile(int globalProfileId);
    std::vector<AVOutputProfile*> ListProfilesOfCategory(int visiblePosition);
    // {visible-category position, row} of the current profile; {0, 0} when there is none.
    std::pair<int, int> LocateCurrentProfile();
    void SelectQuickSetting(int row);
    void SelectVideoBitrateRow(int row);
    void SelectAudioBitrateRow(int row);
    void ApplyProfileChoices(const ProfileChoiceRows& rows, float volume);

    const std::vector<AVOutputProfileTypeData>& Categories() const { return m_categories; }
    const std::vector<AVOutputProfile>& Profiles() const { return m_profiles; }
    std::array<int, kRecentSlots> Recent() const;
    int CurrentIndex() const;
    // The GlobalProfileID of the current profile, 0 when there is none (what "Profiles Index"
    // stores).
    int CurrentProfileId() const;

private:
    void LoadCategories(const QString& configPath);
    void AssignCategoriesAndSort();
    int IndexOfLocked(int globalProfileId) const; // -1 when no profile has the ID
    void SelectProfileByIDLocked(int globalProfileId);
    std::vector<AVOutputProfile*> ListLocked(int visiblePosition);
    AVOutputProfile* CurrentLocked();

    mutable std::mutex m_mutex;
    std::array<int, kRecentSlots> m_recent{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<AVOutputProfileTypeData> m_categories;
    int m_current = 0;
    std::vector<AVOutputProfile> m_profiles;
};

// The application's one catalogue.
extern ProfileCatalogue g_profileCatalogue;

// Makes LoadSettings load `catalogue` from programFolder (ExecutableFolder() at load time when
// empty) and select the saved profile in it, and SaveSettings store the current profile's ID.
void InstallCatalogueSettingsHooks(ProfileCatalogue& catalogue, const QString& programFolder = {});

} // namespace kvc
