#pragma once
// Reading a disc's titles into the title list, on a worker thread of its own.
#include "DiscStructure.h"
#include "ProfileFacts.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kvc::disc {

class TitleListModel;

struct TitleListLoadContext {
    // The disc library to ask; not used by anything else while the load runs.
    kvc::discinfo::DiscStructure* disc = nullptr;
    // The selected profile, for the first size estimate of every row.
    ProfileSource currentProfile;
    // Sends an application message (ShowLoading, CloseLoading) to the owning screen and returns
    // once the screen handled it.
    std::function<void(int message)> sendToScreen;
};

// The text the user reads when the source's titles are CSS-scrambled and nothing here decrypts
// them (the fact is logged at level 1); empty when they read plain or the source does not open.
// The words come from kvc::discinfo::ScrambledDiscText, as the player's open failure does.
QString ScrambledSourceText(const QString& sourcePath);

// Fills the list from the source: every usable title of at least 60 seconds becomes a row, and
// the first title with the most chapters is checked. A source that does not open leaves the list
// empty and logs "Open DVD %s failed\n"; one whose titles are scrambled leaves it empty with
// ScrambledSourceText as the model's load failure. The disc is closed again at the end.
void LoadTitleList(TitleListModel& model, const QString& sourcePath, const TitleListLoadContext& context);

// Runs LoadTitleList on a thread named "DiscLoad"; one load at a time.
class TitleListLoader {
public:
    TitleListLoader() = default;
    ~TitleListLoader(); // waits for a running load
    TitleListLoader(const TitleListLoader&) = delete;
    TitleListLoader& operator=(const TitleListLoader&) = delete;

    // Starts a load; false while another one runs. The model and the context's disc must outlive
    // the load.
    bool Start(TitleListModel& model, const QString& sourcePath, TitleListLoadContext context);
    bool Running() const { return running_.load(); }
    // Waits for the running load, processing the calling thread's events meanwhile, so that a
    // screen that waits still answers the load's sent messages.
    void Wait();

private:
    std::mutex mutex_; // guards thread_
    std::thread thread_;
    std::atomic<bool> running_{false};
};

} // namespace kvc::disc
