#include "DiscStructure.h"

#include "ChapterStarts.h"
#include "DvdReadHandles.h"
#include "StreamNames.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <vector>

namespace kvc::discinfo {

double PlaybackTimeSeconds(uint8_t hour, uint8_t minute, uint8_t second, uint8_t frameByte) {
    auto bcd = [](uint8_t value) { return (value >> 4) * 10 + (value & 0x0f); };
    double seconds = bcd(hour) * 3600.0 + bcd(minute) * 60.0 + bcd(second);
    const int rateCode = frameByte >> 6;
    const int frames = bcd(frameByte & 0x3f);
    if (rateCode == 1)
        seconds += frames / 25.0;
    else if (rateCode == 3)
        seconds += frames * 1001.0 / 30000.0;
    return seconds;
}

namespace {

// What one title set offers: its IFO with the tables the titles need, and the size of its title
// video in blocks (0 when the video cannot be opened).
struct TitleSet {
    IfoPtr ifo;
    FilePtr video;
    int64_t videoBlocks = 0;
};

// Where a title lives: its title set and the program chains its chapters play, in order.
struct TitleLocation {
    TitleSet* set = nullptr;
    std::vector<pgc_t*> chains;
};

std::string Latin1ToUtf8(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else {
            out += static_cast<char>(0xc0 | (*p >> 6));
            out += static_cast<char>(0x80 | (*p & 0x3f));
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    return out;
}

// Whether reading a block of the source is cheap: true for an image file and for a folder on a
// hard disk, false for a device and for the mount point of one, where every read may mean a seek.
bool ReadsAreCheap(const std::string& source, const struct stat& info) {
    if (S_ISREG(info.st_mode))
        return true;
    if (!S_ISDIR(info.st_mode))
        return false;
    std::string folder = source;
    const size_t slash = folder.find_last_of('/');
    const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
    if (strcasecmp(name.c_str(), "VIDEO_TS") == 0)
        folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
    struct stat self {};
    struct stat parent {};
    if (stat(folder.c_str(), &self) != 0 || stat((folder + "/..").c_str(), &parent) != 0)
        return false;
    // The root of a mounted file system: most likely a disc in a drive.
    return self.st_dev == parent.st_dev;
}

class DvdReadDisc final : public DiscStructure {
public:
    explicit DvdReadDisc(DiscLogFunction log) : log_(std::move(log)) {}
    ~DvdReadDisc() override { Disconnect(); }

    bool Connect(const std::string& path) override {
        Disconnect();
        std::string source = path;
        while (source.size() > 1 && source.back() == '/')
            source.pop_back();
        struct stat info {};
        if (source.empty() || stat(source.c_str(), &info) != 0)
            return false;
        readsAreCheap_ = ReadsAreCheap(source, info);

        static const dvd_logger_cb logger{&DvdReadDisc::ForwardLog};
        reader_.reset(DVDOpen2(this, &logger, source.c_str()));
        if (!reader_)
            return false;
        // Only the tables the titles need are parsed: every further table of a damaged IFO is a
        // further chance for the parser to stumble.
        vmg_.reset(ifoOpenVMGI(reader_.get()));
        if (!vmg_ || !vmg_->vmgi_mat || !ifoRead_TT_SRPT(vmg_.get()) || !vmg_->tt_srpt) {
            Disconnect();
            return false;
        }
        return true;
    }

    void Disconnect() override {
        current_ = 0;
        currentLocation_ = {};
        // IFO handles and files belong to the reader and must go first.
        sets_.clear();
        vmg_.reset();
        reader_.reset();
        readsAreCheap_ = false;
    }

    int TitleCount() override { return vmg_ ? vmg_->tt_srpt->nr_of_srpts : 0; }

    int PlayMovie(int titleNumber) override {
        TitleLocation location;
        if (!Locate(titleNumber, &location) || !VideoReadable(location))
            return 0;
        current_ = titleNumber;
        currentLocation_ = location;
        return 1;
    }

    double TitleLength(int titleIndex) override {
        TitleLocation location;
        if (!Locate(titleIndex + 1, &location))
            return 0.0;
        double seconds = 0.0;
        for (const pgc_t* chain : location.chains) {
            const dvd_time_t& t = chain->playback_time;
            seconds += PlaybackTimeSeconds(t.hour, t.minute, t.second, t.frame_u);
        }
        return seconds;
    }

    int ChapterCount(int titleNumber) override {
        const title_info_t* title = TitleInfo(titleNumber);
        return title ? title->nr_of_ptts : 0;
    }

    std::vector<double> ChapterStarts(int titleNumber) override {
        TitleLocation location;
        const ttu_t* parts = Locate(titleNumber, &location);
        return parts ? ChapterStartsOfTitle(*parts, *location.set->ifo->vts_pgcit) : std::vector<double>{};
    }

    uint8_t Aspect() override {
        const vtsi_mat_t* mat = CurrentMat();
        return mat ? mat->vts_video_attr.display_aspect_ratio : 0xff;
    }

    void PictureSize(int* width, int* height) override {
        const vtsi_mat_t* mat = CurrentMat();
        int w = 0;
        int h = 0;
        if (mat) {
            static constexpr int kWidths[] = {720, 704, 352, 352};
            const video_attr_t& video = mat->vts_video_attr;
            w = kWidths[video.picture_size];
            h = video.video_format == 1 ? 576 : 480;
            // The smallest size halves the lines as well.
            if (video.picture_size == 3)
                h /= 2;
        }
        if (width)
            *width = w;
        if (height)
            *height = h;
    }

    void Angles(int* current, int* count) override {
        const title_info_t* title = current_ ? TitleInfo(current_) : nullptr;
        const int angles = title ? title->nr_of_angles : 0;
        if (count)
            *count = angles;
        if (current)
            *current = angles > 0 ? 1 : 0;
    }

    int AudioTracks() override {
        const vtsi_mat_t* mat = CurrentMat();
        return mat ? mat->nr_of_vts_audio_streams : 0;
    }

    int Subtitles() override {
        const vtsi_mat_t* mat = CurrentMat();
        return mat ? mat->nr_of_vts_subp_streams : 0;
    }

    int8_t AudioStream(int stream) override {
        const vtsi_mat_t* mat = CurrentMat();
        if (!mat || stream < 0 || stream > 7 || stream >= mat->nr_of_vts_audio_streams)
            return -1;
        const uint16_t control = currentLocation_.chains.front()->audio_control[stream];
        if (!(control & 0x8000))
            return -1;
        return static_cast<int8_t>((control >> 8) & 0x07);
    }

    int8_t SubtitleStream(int stream) override {
        const vtsi_mat_t* mat = CurrentMat();
        if (!mat || stream < 0 || stream > 31 || stream >= mat->nr_of_vts_subp_streams)
            return -1;
        const uint32_t control = currentLocation_.chains.front()->subp_control[stream];
        if (!(control & 0x80000000u))
            return -1;
        // The physical stream for 4:3 sits in the high byte, the one for wide screen next to it.
        const int shift = mat->vts_video_attr.display_aspect_ratio == 0 ? 24 : 16;
        return static_cast<int8_t>((control >> shift) & 0x1f);
    }

    std::string AudioStreamText(int stream) override {
        if (AudioStream(stream) < 0)
            return {};
        const audio_attr_t& attr = CurrentMat()->vts_audio_attr[stream];
        return DescribeAudio(LanguageCode(attr.lang_type == 1, attr.lang_code), attr.audio_format,
                             attr.channels + 1);
    }

    std::string SubtitleStreamText(int stream) override {
        if (SubtitleStream(stream) < 0)
            return {};
        const subp_attr_t& attr = CurrentMat()->vts_subp_attr[stream];
        return DescribeSubtitle(LanguageCode(attr.type == 1, attr.lang_code));
    }

    std::string VolumeIdentifier() override {
        if (!reader_)
            return {};
        char volid[33] = {};
        unsigned char setid[128];
        if (DVDUDFVolumeInfo(reader_.get(), volid, sizeof volid, setid, sizeof setid) == 0 && volid[0])
            return Latin1ToUtf8(volid);
        char isoid[33] = {};
        if (DVDISOVolumeInfo(reader_.get(), isoid, sizeof isoid, setid, sizeof setid) == 0)
            return Latin1ToUtf8(isoid);
        return {};
    }

private:
    static void ForwardLog(void* self, dvd_logger_level_t level, const char* format, va_list args) {
        auto* disc = static_cast<DvdReadDisc*>(self);
        // Warnings are the missing-CSS banner and the like; its errors, such as a missing IFO
        // in a folder, are facts about the source rather than faults of the program.
        if (!disc->log_ || level != DVD_LOGGER_LEVEL_ERROR)
            return;
        char line[512];
        std::vsnprintf(line, sizeof line, format, args);
        std::string text = std::string("libdvdread: ") + line;
        if (text.empty() || text.back() != '\n')
            text += '\n';
        disc->log_(0, text);
    }

    const title_info_t* TitleInfo(int titleNumber) const {
        if (!vmg_ || titleNumber < 1 || titleNumber > vmg_->tt_srpt->nr_of_srpts || !vmg_->tt_srpt->title)
            return nullptr;
        return &vmg_->tt_srpt->title[titleNumber - 1];
    }

    const vtsi_mat_t* CurrentMat() const {
        if (!current_ || !currentLocation_.set || currentLocation_.chains.empty())
            return nullptr;
        return currentLocation_.set->ifo->vtsi_mat;
    }

    // The title set with the tables a title needs, read once per connection; null when its IFO
    // (and the backup) cannot be read or lacks those tables.
    TitleSet* Set(int number) {
        auto found = sets_.find(number);
        if (found != sets_.end())
            return found->second.ifo ? &found->second : nullptr;
        TitleSet& set = sets_[number];
        IfoPtr ifo(ifoOpenVTSI(reader_.get(), number));
        if (!ifo || !ifo->vtsi_mat || !InfoFileComplete(number, ifo->vtsi_mat->vtsi_last_sector) ||
            !ifoRead_VTS_PTT_SRPT(ifo.get()) || !ifoRead_PGCIT(ifo.get()) || !ifo->vts_ptt_srpt ||
            !ifo->vts_pgcit)
            return nullptr;
        set.ifo = std::move(ifo);
        set.video.reset(DVDOpenFile(reader_.get(), number, DVD_READ_TITLE_VOBS));
        if (set.video) {
            const ssize_t blocks = DVDFileSize(set.video.get());
            set.videoBlocks = blocks > 0 ? blocks : 0;
        }
        return &set;
    }

    // An IFO cut short may still hold the tables the list reads while the rest, which playback
    // needs, is gone: the IFO (or its backup, which the parser falls back to) must be whole.
    bool InfoFileComplete(int titleSet, uint32_t lastSector) {
        for (dvd_read_domain_t domain : {DVD_READ_INFO_FILE, DVD_READ_INFO_BACKUP_FILE}) {
            FilePtr file(DVDOpenFile(reader_.get(), titleSet, domain));
            if (file && DVDFileSize(file.get()) > static_cast<ssize_t>(lastSector))
                return true;
        }
        return false;
    }

    // The title's chapter table (its parts) and where it lives; null when the title or its title
    // set cannot be read or no chapter names a usable program chain.
    const ttu_t* Locate(int titleNumber, TitleLocation* location) {
        const title_info_t* title = TitleInfo(titleNumber);
        if (!title || title->title_set_nr < 1 || title->title_set_nr > vmg_->vmgi_mat->vmg_nr_of_title_sets)
            return nullptr;
        TitleSet* set = Set(title->title_set_nr);
        if (!set)
            return nullptr;
        const vts_ptt_srpt_t* parts = set->ifo->vts_ptt_srpt;
        const pgcit_t* chains = set->ifo->vts_pgcit;
        if (title->vts_ttn < 1 || title->vts_ttn > parts->nr_of_srpts || !parts->title)
            return nullptr;
        const ttu_t& unit = parts->title[title->vts_ttn - 1];
        std::set<int> seen;
        location->set = set;
        location->chains.clear();
        for (int i = 0; i < unit.nr_of_ptts && unit.ptt; ++i) {
            const int number = unit.ptt[i].pgcn;
            if (number < 1 || number > chains->nr_of_pgci_srp || !seen.insert(number).second)
                continue;
            pgc_t* chain = chains->pgci_srp[number - 1].pgc;
            if (chain)
                location->chains.push_back(chain);
        }
        return location->chains.empty() ? nullptr : &unit;
    }

    // A title whose video is missing or cut short cannot be converted: its last cell must lie
    // inside the title set's video. Where reading costs no seek on a spinning disc, the title must
    // also start with a pack header (a zeroed file has none) and its last block must be readable
    // (an image cut short fails there).
    bool VideoReadable(const TitleLocation& location) {
        TitleSet* set = location.set;
        if (!set->video || set->videoBlocks <= 0)
            return false;
        uint32_t lastSector = 0;
        const pgc_t* first = location.chains.front();
        if (first->nr_of_cells < 1 || !first->cell_playback)
            return false;
        const uint32_t firstSector = first->cell_playback[0].first_sector;
        for (const pgc_t* chain : location.chains) {
            for (int i = 0; i < chain->nr_of_cells && chain->cell_playback; ++i)
                lastSector = std::max(lastSector, chain->cell_playback[i].last_sector);
        }
        if (lastSector >= set->videoBlocks || firstSector > lastSector)
            return false;
        if (readsAreCheap_) {
            unsigned char block[DVD_VIDEO_LB_LEN];
            if (DVDReadBlocks(set->video.get(), static_cast<int>(firstSector), 1, block) != 1)
                return false;
            static constexpr unsigned char kPackHeader[] = {0x00, 0x00, 0x01, 0xba};
            if (!std::equal(std::begin(kPackHeader), std::end(kPackHeader), block))
                return false;
            if (DVDReadBlocks(set->video.get(), static_cast<int>(lastSector), 1, block) != 1)
                return false;
        }
        return true;
    }

    DiscLogFunction log_;
    ReaderPtr reader_;
    IfoPtr vmg_;
    std::map<int, TitleSet> sets_;
    bool readsAreCheap_ = false; // an image or a folder on a hard disk, not a spinning disc
    int current_ = 0;
    TitleLocation currentLocation_;
};

} // namespace

std::unique_ptr<DiscStructure> CreateDvdReadDisc(DiscLogFunction log) {
    return std::make_unique<DvdReadDisc>(std::move(log));
}

} // namespace kvc::discinfo
