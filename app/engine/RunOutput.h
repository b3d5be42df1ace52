#pragma once
// Where one conversion run writes. Runs side by side (two command lines, the application and a
// command line) must never share a file: each run claims its output name by creating it
// exclusively, so no other run picks the same name, and keeps its unfinished files (the
// encoder's ".part", the finishing steps' temporary files, the work file) in a private folder
// of its own. The private folder sits in the output folder, so the finished file is renamed over
// the claimed name within one file system (atomic, no copy) and the free-space check of the
// output folder counts the unfinished file too.
#include <QString>

#include <memory>

namespace kvc::engine {

// Claims wantedPath, or when it is taken the next free name as MakeUniqueName counts on ("_0",
// "_1", ...), by creating it empty with O_CREAT|O_EXCL. Returns the claimed path, or an empty
// text with error set to why nothing could be claimed.
QString ClaimOutputName(const QString& wantedPath, QString& error);

// A run's private folder holds "owner.lock", locked with flock for the run's whole life and
// naming the output file it claimed. A run killed outright (SIGKILL, a crash, a power cut) leaves
// its folder and its empty claimed file behind; a later run in the same folder removes them:
// every ".kvc-run-" folder whose lock can be taken, and the claimed file it names while that is
// still empty. A folder without the lock file is left alone while it is young (a run between
// making its folder and locking it). A live run's files are never touched. Returns how many dead
// runs were cleaned up.
int RemoveDeadRuns(const QString& outputFolder);

class RunOutput {
public:
    // Cleans up what dead runs left in the output folder, makes the private folder (".kvc-run-"
    // and a unique tail, mode 0700) with its lock, and claims the output name. Null with error
    // set when either fails; nothing is left behind then.
    static std::unique_ptr<RunOutput> Begin(const QString& wantedPath, QString& error);
    // Removes the private folder with everything still in it, and the claimed name unless
    // Publish has put the finished file there: a failed or stopped run leaves nothing.
    ~RunOutput();
    RunOutput(const RunOutput&) = delete;
    RunOutput& operator=(const RunOutput&) = delete;

    // The claimed name, where the finished file ends up.
    const QString& FinalPath() const { return finalPath_; }
    // The private folder, ending with "/".
    const QString& Folder() const { return folder_; }
    // The finished file before Publish: the claimed file name inside the private folder.
    QString WorkPath() const;
    // The run's work file "kv.drp" inside the private folder.
    QString WorkFile() const;

    // Moves the finished file over the claimed name and the files made beside it (player
    // page, player, thumbnail) into the output folder. False with error set when the finished
    // file is missing or cannot be moved.
    bool Publish(QString& error);

private:
    RunOutput(QString finalPath, QString folder, int lockFd);

    QString finalPath_;
    QString folder_;
    int lockFd_; // holds the private folder's lock while the run lives
    bool published_ = false;
};

} // namespace kvc::engine
