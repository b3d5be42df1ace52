#pragma once
// The facts of an MP4 profile with audio and video bitrate lists, the profile the title list
// tests convert to unless a test needs another.
#include "ProfileFacts.h"

inline kvc::disc::ProfileFacts Mp4ProfileFacts() {
    kvc::disc::ProfileFacts profile;
    profile.profileId = 1;
    profile.format = "mp4";
    profile.ext = "mp4";
    profile.audioBitrateCount = 4;
    profile.audioBitrate = "128";
    profile.videoBitrateCount = 6;
    profile.videoBitrate = "896";
    return profile;
}
