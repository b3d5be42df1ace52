#include "CssScrambling.h"

#include "DvdReadHandles.h"

#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace kvc::discinfo {

namespace {

constexpr size_t kBlockBytes = DVD_VIDEO_LB_LEN;
constexpr int kSampleBlocks = 16;  // per place sampled: several VOBUs' worth of packs
constexpr size_t kLargestSets = 3; // the main feature lives in one of the largest title sets
constexpr int kMaxTitleSets = 99;  // the most a DVD-Video holds

bool ElementaryStream(uint8_t id) {
    return id == 0xBD || (id >= 0xC0 && id <= 0xEF);
}

// True when any pack among the blocks read at offset of the title video is scrambled.
bool SampleScrambled(dvd_file_t* video, int offset) {
    std::vector<unsigned char> blocks(kSampleBlocks * kBlockBytes);
    const ssize_t read = DVDReadBlocks(video, offset, kSampleBlocks, blocks.data());
    for (ssize_t i = 0; i < read; ++i) {
        if (PackScrambled(blocks.data() + i * kBlockBytes, kBlockBytes))
            return true;
    }
    return false;
}

} // namespace

std::optional<size_t> FirstElementaryPes(const uint8_t* pack, size_t size) {
    if (size < 14 || pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA)
        return std::nullopt;
    if ((pack[4] & 0xC0) != 0x40)
        return std::nullopt; // an MPEG-1 pack: DVD-Video titles are MPEG-2 program streams
    size_t at = 14 + (pack[13] & 7);
    while (at + 7 <= size) {
        const uint8_t* p = pack + at;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1)
            return std::nullopt;
        if (ElementaryStream(p[3]))
            return at;
        at += 6 + (size_t(p[4]) << 8 | p[5]);
    }
    return std::nullopt;
}

bool PackScrambled(const uint8_t* pack, size_t size) {
    const std::optional<size_t> pes = FirstElementaryPes(pack, size);
    if (!pes)
        return false;
    const uint8_t flags = pack[*pes + 6];
    return (flags & 0xC0) == 0x80 && (flags & 0x30) != 0;
}

ScramblingCheck CheckScrambling(dvd_reader_t* reader) {
    ScramblingCheck check;
    check.descramblerLoaded = DescramblerLoaded();
    if (!reader)
        return check;
    int titleSets = 0;
    {
        const IfoPtr vmg(ifoOpenVMGI(reader));
        if (!vmg || !vmg->vmgi_mat)
            return check;
        // A damaged table may claim more than a disc can hold.
        titleSets = std::min<int>(vmg->vmgi_mat->vmg_nr_of_title_sets, kMaxTitleSets);
    }
    std::vector<std::pair<ssize_t, FilePtr>> videos;
    for (int set = 1; set <= titleSets; ++set) {
        FilePtr video(DVDOpenFile(reader, set, DVD_READ_TITLE_VOBS));
        const ssize_t blocks = video ? DVDFileSize(video.get()) : 0;
        if (blocks > 0)
            videos.emplace_back(blocks, std::move(video));
    }
    std::stable_sort(videos.begin(), videos.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (videos.size() > kLargestSets)
        videos.resize(kLargestSets);
    for (const auto& [blocks, video] : videos) {
        // The first sectors of a title set may belong to an unscrambled logo or notice, so the
        // middle of its video is read too.
        if (SampleScrambled(video.get(), 0) || SampleScrambled(video.get(), static_cast<int>(blocks / 2))) {
            check.scrambled = true;
            break;
        }
    }
    return check;
}

ScramblingCheck CheckScrambling(const std::string& source) {
    struct stat info {};
    if (source.empty() || stat(source.c_str(), &info) != 0)
        return ScramblingCheck{false, DescramblerLoaded()};
    static const dvd_logger_cb silent{[](void*, dvd_logger_level_t, const char*, va_list) {}};
    const ReaderPtr reader(DVDOpen2(nullptr, &silent, source.c_str()));
    return CheckScrambling(reader.get());
}

bool DescramblerLoaded() {
    void* library = dlopen("libdvdcss.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return false;
    dlclose(library); // NOLOAD took a reference of its own
    return true;
}

std::string ScrambledDiscText(const ScramblingCheck& check) {
    if (check.descramblerLoaded)
        return "This DVD is encrypted (CSS) and libdvdcss could not decrypt it.\n"
               "The drive may refuse to hand out the disc's keys, for example when its region "
               "setting does not match the disc's.";
    return "This DVD is encrypted (CSS) and cannot be read without libdvdcss.\n"
           "On Debian install it with:\nsudo apt install libdvd-pkg && sudo dpkg-reconfigure libdvd-pkg";
}

} // namespace kvc::discinfo
