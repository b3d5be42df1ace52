// The graph's events: the core's fields follow them, the user is asked or told where the disc
// needs it, and each event is forwarded to the screen.
#include "DvdMpcCore.h"

#include "AppMessages.h"
#include "LogChannel.h"
#include "MessageBus.h"
#include "Notice.h"
#include "Wait.h"

using namespace kvc::playback;

namespace {

// Maps a navigator error code to the text shown to the user. Codes without text return null, and
// then HandleOneEvent shows no notice and leaves the graph running, though OnDvdError still fires.
const char* DiscErrorText(int64_t code) {
    switch (code) {
    case 1:
        return "An unexpected error (possibly incorrectly authored content)\nwas encountered.\nCan't "
               "playback "
               "this DVD-Video disc.";
    case 3:
        return "This DVD-Video disc is incorrectly authored for DVD-Video version 1.0.\nCan't playback this "
               "disc.";
    case 4:
        return "This DVD-Video disc cannot be played, because it is not\nauthored to play in the current "
               "system "
               "region.\nThe region mismatch may be fixed by changing the\nsystem region (with DVDRgn.exe).";
    case 5:
        return "Player parental level is set lower than the lowest parental\nlevel available in this "
               "DVD-Video "
               "content.\nCannot playback this DVD-Video disc.";
    case 7:
        return "No DVD-Video disc can be played on this system, because \nthe system region does not match "
               "the "
               "decoder region.\nPlease contact the manufacturer of this system.";
    case 8:
        return "This DVD-Video disc cannot be played on this system, because it is\nnot authored to be "
               "played in "
               "the installed decoder's region.";
    default:
        return nullptr;
    }
}

// Warnings work the same way: only codes 4, 5 and 6 have text. A null result means no notice is
// shown, while OnDvdWarning is called either way.
const char* DiscWarningText(int64_t code) {
    switch (code) {
    case 4:
        return "A file on the DVD disc could not be opened. Playback may not continue.";
    case 5:
        return "Could not move to a different part of a file on the DVD disc. Playback may not continue.";
    case 6:
        return "Could not read part of a file on the DVD disc. Playback may not continue.";
    default:
        return nullptr;
    }
}

} // namespace

// Drains every queued graph event in one call while holding m_lock, so no other locked core method
// can run between events. Because the mutex is recursive, callbacks made from here may call locked
// core methods again.
void CDvdMpcCore::HandleGraphEvents() {
    std::lock_guard lock(m_lock);
    for (;;) {
        // Re-read the interface each time: a callback may have stopped the core.
        std::shared_ptr<IMediaEvents> events = m_pIME;
        if (!events) {
            return;
        }
        NavEvent event;
        // A zero timeout makes GetEvent return at once. Any result other than kOk, including an
        // empty queue, ends the drain.
        if (events->GetEvent(event, 0) != kOk) {
            return;
        }
        HandleOneEvent(event);
        // The event's parameters are released only after HandleOneEvent has finished with them.
        events->FreeEventParams(event);
        // The core's place may have moved: waits on it look again now.
        kvc::WakeWaiters();
    }
}

// Mirrors one event into the core's fields, then forwards it to m_pCallback. The fields are set
// before the callback, so a screen reading them from the callback sees the new values.
void CDvdMpcCore::HandleOneEvent(const NavEvent& event) {
    const int64_t p1 = event.param1;
    switch (event.code) {
    case NavEventCode::kDomainChange: {
        m_ulCurDomain = static_cast<uint32_t>(p1);
        WriteLog(kvc::LogInfo, "EC_DVD_DOMAIN_CHANGE, lParam1:%d\n", static_cast<int>(p1));
        auto clock = Clock();
        // Record mode (no clock, or a clock in VCM_RECORD) suppresses the title refresh and the
        // OnTitleChange and OnDomainChange calls. m_ulCurDomain and m_bInMenu still follow the
        // event.
        const bool record = !clock || clock->GetMode() == VCM_RECORD;
        switch (p1) {
        case kDomainFirstPlay:
            m_bInMenu = 0;
            break;
        case kDomainVideoManagerMenu:
        case kDomainVideoTitleSetMenu:
            m_bInMenu = 1;
            break;
        // Outside record mode, entering the title domain refreshes from the navigator's current
        // location. That sets m_ulCurTitle, so a later title-change event for the same title is
        // skipped as a duplicate.
        case kDomainTitle:
            if (!record) {
                RefreshTitleInfo(-1);
                m_pCallback->OnTitleChange(m_ulCurTitle);
            } else if (!clock) {
                WriteLog(kvc::LogInfo,
                         "EC_DVD_DOMAIN_CHANGE, we are in record mode so don't run RefreshTitleInfo\n");
            }
            m_bInMenu = 0;
            break;
        case kDomainStop:
            m_bInMenu = 0;
            break;
        // Other domains leave m_bInMenu as it was.
        default:
            break;
        }
        if (!record) {
            m_pCallback->OnDomainChange(static_cast<uint32_t>(p1));
        } else if (!clock) {
            WriteLog(kvc::LogInfo,
                     "EC_DVD_DOMAIN_CHANGE, we are in record mode so don't call domain callback\n");
        }
        break;
    }
    case NavEventCode::kTitleChange:
        WriteLog(kvc::LogInfo, "Get EC_DVD_TITLE_CHANGE lparam:%d, m_ulCurTitle:%d\n", static_cast<int>(p1),
                 static_cast<int>(m_ulCurTitle.load()));
        // A title number equal to the current one is ignored: there is no refresh and no
        // OnTitleChange.
        if (static_cast<uint32_t>(p1) == m_ulCurTitle) {
            WriteLog(kvc::LogInfo, "We have already get this title %d info so break\n", static_cast<int>(p1));
            break;
        }
        // m_ulCurTitle is set before the refresh because RefreshTitleInfo, given an explicit
        // title, queries chapters for m_ulCurTitle rather than for its argument.
        m_ulCurTitle = static_cast<uint32_t>(p1);
        RefreshTitleInfo(p1);
        m_pCallback->OnTitleChange(m_ulCurTitle);
        break;
    case NavEventCode::kChapterStart:
        m_ulCurChapter = static_cast<uint32_t>(p1);
        m_pCallback->OnChapterStart(static_cast<uint32_t>(p1));
        break;
    case NavEventCode::kAudioStreamChange:
        m_ulCurAudio = static_cast<uint32_t>(p1);
        m_pCallback->OnAudioChange();
        break;
    case NavEventCode::kSubpictureStreamChange:
        m_ulCurSubpicture = static_cast<uint32_t>(p1);
        m_pCallback->OnSubpictureChange();
        break;
    case NavEventCode::kAngleChange:
        m_pCallback->OnAngleChange();
        break;
    case NavEventCode::kButtonChange:
        m_pCallback->OnButtonChange();
        break;
    case NavEventCode::kValidUopsChange:
        m_pCallback->OnValidUopsChange();
        break;
    case NavEventCode::kStillOn:
        WriteLog(kvc::LogInfo, "EC_DVD_STILL_ON, buttons:%d, seconds:%d\n", static_cast<int>(p1),
                 static_cast<int>(event.param2));
        // Only a first parameter of 1 turns m_bStillOn on. Any other value leaves it as it was
        // until a still-off event clears it.
        if (p1 == 1) {
            m_bStillOn = 1;
        }
        break;
    case NavEventCode::kStillOff:
        m_bStillOn = 0;
        break;
    case NavEventCode::kError:
        // Codes with text show a modal notice and stop the graph; codes without text only reach
        // OnDvdError.
        if (const char* text = DiscErrorText(p1)) {
            kvc::ShowNotice(QString::fromUtf8(text), QStringLiteral("Error"), kvc::NoticeOk,
                            kvc::NoticeInformation);
            if (m_pMC) {
                m_pMC->Stop();
            }
            // For the invalid-region error, the owner screen is also told to stop through a posted
            // message.
            if (p1 == kDvdErrorInvalidDiscRegion) {
                kvc::PostAppMessage(m_pOwner.data(), kvc::msg::DiscErrorStop);
            }
        }
        m_pCallback->OnDvdError();
        break;
    case NavEventCode::kWarning:
        if (const char* text = DiscWarningText(p1)) {
            kvc::ShowNotice(QString::fromUtf8(text), QStringLiteral("Warning"), kvc::NoticeOk,
                            kvc::NoticeInformation);
        }
        m_pCallback->OnDvdWarning();
        break;
    // When the disc has no first-play program, playback starts at title 1 instead.
    case NavEventCode::kNoFirstPlayPgc:
        if (m_pDvdControl) {
            m_pDvdControl->PlayTitle(1, kCmdNone);
        }
        break;
    case NavEventCode::kPlaybackRateChange:
        m_pCallback->OnRateChange(static_cast<int32_t>(p1));
        break;
    case NavEventCode::kParentalLevelChange: {
        // Blocks on a yes/no notice. Only a yes answer accepts the level change, and the answer is
        // dropped when the navigator control is gone.
        const int answer = kvc::ShowNotice(
            QStringLiteral("Accept Parental Level Change Request to level %1?").arg(static_cast<int>(p1)),
            QStringLiteral("Accept Change?"), kvc::NoticeYesNo, kvc::NoticeQuestion);
        if (m_pDvdControl) {
            m_pDvdControl->AcceptParentalLevelChange(answer == kvc::AnswerYes);
        }
        break;
    }
    case NavEventCode::kAnglesAvailable:
        m_pCallback->OnAnglesAvailable();
        break;
    case NavEventCode::kCurrentHmsfTime:
        m_tcCurTime = static_cast<uint32_t>(p1);
        m_pCallback->OnTimeChanged();
        break;
    default:
        break;
    }
}

// Reads the current title's facts into the core's fields. A title of -1 means the title is taken
// from the navigator's current location; any other value is not read here, so the caller sets
// m_ulCurTitle first.
void CDvdMpcCore::RefreshTitleInfo(int64_t title) {
    if (!m_pDvdInfo) {
        return;
    }
    const bool record = InRecordMode();
    if (title == -1) {
        PlaybackLocation location;
        if (Succeeded(m_pDvdInfo->GetCurrentLocation(location))) {
            // If the title is the same one and record mode is on, the method returns before the
            // video attributes are read. Outside record mode, the details are read again.
            if (location.title == m_ulCurTitle) {
                WriteLog(kvc::LogInfo, "We have already get this title %d info\n",
                         static_cast<int>(location.title));
                if (record) {
                    WriteLog(kvc::LogInfo, "We are in record mode so return \n");
                    return;
                }
                WriteLog(kvc::LogInfo, "We are not in record mode so goto get detail info \n");
            }
            m_ulCurTitle = location.title;
        }
    }
    // In record mode, only the video attributes below are refreshed.
    if (record) {
        WriteLog(kvc::LogInfo, "We are in record mode, don't catch title detail info.\n");
    } else {
        // The volume's title count is read once, while it is still zero.
        if (m_ulNumTitles == 0) {
            VolumeInfo volume;
            if (Succeeded(m_pDvdInfo->GetDvdVolumeInfo(volume))) {
                m_ulNumTitles = volume.titles;
            }
        }
        HmsfTimecode length;
        uint32_t flags = 0;
        // A failed query keeps the previous length; the chapter count likewise keeps its old value
        // on failure.
        if (Succeeded(m_pDvdInfo->GetTotalTitleTime(length, flags))) {
            m_tcTitleLength = length.Pack();
        }
        const HmsfTimecode shown = HmsfTimecode::Unpack(m_tcTitleLength);
        WriteLog(kvc::LogInfo, "RefreshTitleInfo, Get title length:%d:%d:%d:%d, curTitleId:%d\n", shown.hours,
                 shown.minutes, shown.seconds, shown.frames, static_cast<int>(m_ulCurTitle.load()));
        uint32_t chapters = 0;
        if (Succeeded(m_pDvdInfo->GetNumberOfChapters(m_ulCurTitle, chapters))) {
            m_ulNumChapters = chapters;
        }
        std::vector<uint64_t> chapterStarts;
        uint64_t titleTicks = 0;
        // These are cleared before the query, so a failure leaves no chapter marks and a zero
        // length rather than the previous title's values.
        m_chapterStarts.clear();
        m_titleSeconds = 0;
        if (Succeeded(m_pDvdInfo->GetChapterTimes(m_ulCurTitle, chapterStarts, titleTicks))) {
            // Ticks run at 90000 per second, so a start of 2,700,000 ticks becomes 30.0 seconds.
            for (uint64_t start : chapterStarts)
                m_chapterStarts.push_back(static_cast<double>(start) / 90000);
            m_titleSeconds = static_cast<double>(titleTicks) / 90000;
        }
        RefreshAudioFields();
        RefreshSubpictureFields();
    }
    // Size and aspect are atomics read by the capture threads. They are refreshed in every mode
    // except after the early return above.
    VideoAttributes video;
    if (Succeeded(m_pDvdInfo->GetCurrentVideoAttributes(video))) {
        m_ulSourceWidth = video.sourceWidth;
        m_ulSourceHeight = video.sourceHeight;
        m_ulAspectX = video.aspectX;
        m_ulAspectY = video.aspectY;
    }
}
