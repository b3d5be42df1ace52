#include "FilmCadence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kvc::encoder {

namespace {

constexpr size_t kGroup = 5;
// Block changes below this are the noise of the MPEG-2 coding: a repeated picture shows no
// more, and neither does a still scene, which tells nothing about the cadence.
constexpr double kMoving = 4.0;

} // namespace

FilmCadence::FilmCadence(bool startsAsFilm) : film_(startsAsFilm) {}

FilmCadence::~FilmCadence() {
    for (Group& g : groups_)
        for (Held& h : g.pictures)
            av_frame_free(&h.frame);
    av_frame_free(&last_);
}

double FilmCadence::Change(const AVFrame& a, const AVFrame& b) {
    // Every second pixel of every second line, in blocks of 32 by 32 pixels.
    constexpr int kStep = 2, kBlock = 32;
    const int width = std::min(a.width, b.width), height = std::min(a.height, b.height);
    double largest = 0;
    for (int by = 0; by < height; by += kBlock) {
        for (int bx = 0; bx < width; bx += kBlock) {
            long sum = 0, count = 0;
            for (int y = by; y < std::min(by + kBlock, height); y += kStep) {
                const uint8_t* pa = a.data[0] + y * a.linesize[0];
                const uint8_t* pb = b.data[0] + y * b.linesize[0];
                for (int x = bx; x < std::min(bx + kBlock, width); x += kStep, ++count)
                    sum += std::abs(int(pa[x]) - int(pb[x]));
            }
            if (count > 0)
                largest = std::max(largest, double(sum) / count);
        }
    }
    return largest;
}

FilmCadence::Look FilmCadence::Judge(const std::vector<double>& changes, int& repeatAt) {
    repeatAt = -1;
    double least = 1e9, next = 1e9;
    int known = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (changes[i] < 0)
            continue;
        ++known;
        if (changes[i] < least) {
            next = least;
            least = changes[i];
            repeatAt = int(i);
        } else if (changes[i] < next) {
            next = changes[i];
        }
    }
    // Three changes at least: with fewer, one small change may be chance.
    if (known < 3 || next < kMoving)
        return Look::Unsure;
    if (least * 4 < next)
        return Look::Film;
    if (least * 2 >= next)
        return Look::Video;
    return Look::Unsure;
}

bool FilmCadence::Push(const AVFrame& frame, int64_t startMicros, int64_t endMicros, const Use& use) {
    AVFrame* copy = av_frame_clone(&frame);
    if (!copy)
        return false;
    const double change = last_ ? Change(*last_, frame) : -1.0;
    av_frame_free(&last_);
    last_ = av_frame_clone(&frame);
    if (groups_.empty() || groups_.back().pictures.size() == kGroup)
        groups_.emplace_back();
    Group& g = groups_.back();
    g.pictures.push_back(Held{copy, startMicros, endMicros, change});
    if (g.pictures.size() == kGroup) {
        std::vector<double> changes;
        for (const Held& h : g.pictures)
            changes.push_back(h.change);
        g.look = Judge(changes, g.repeatAt);
    }
    // A five is decided once the five after it is known: one odd five inside a section follows
    // its section.
    while (groups_.size() >= 2 && groups_[1].pictures.size() == kGroup)
        if (!DecideFront(use))
            return false;
    return true;
}

bool FilmCadence::Finish(const Use& use) {
    while (!groups_.empty())
        if (!DecideFront(use))
            return false;
    return true;
}

bool FilmCadence::DecideFront(const Use& use) {
    Group group = std::move(groups_.front());
    groups_.pop_front();
    const Look after = groups_.empty() ? Look::Unsure : groups_.front().look;
    if (group.look == Look::Film)
        film_ = film_ || after != Look::Video;
    else if (group.look == Look::Video)
        film_ = film_ && after == Look::Film;
    if (group.look == Look::Film)
        phase_ = group.repeatAt;
    return Emit(group, film_, use);
}

bool FilmCadence::Emit(Group& group, bool film, const Use& use) {
    bool ok = true;
    if (film) {
        ++filmGroups_;
        // The repeat sits where the cadence put it; in a still five, where the last one sat.
        int drop = group.look == Look::Film ? group.repeatAt : phase_;
        if (drop < 0) {
            std::vector<double> changes;
            for (const Held& h : group.pictures)
                changes.push_back(h.change);
            Judge(changes, drop);
        }
        // Four film pictures take the time of five telecined ones.
        const Held& first = group.pictures.front();
        const double step = group.pictures.size() == kGroup
                                ? double(group.pictures.back().end - first.start) / (kGroup - 1)
                                : double(first.end - first.start) * kGroup / (kGroup - 1);
        int kept = 0;
        for (size_t i = 0; i < group.pictures.size(); ++i) {
            if (int(i) == drop)
                continue;
            const int64_t start = first.start + std::llround(kept * step);
            const int64_t end = first.start + std::llround((kept + 1) * step);
            ++kept;
            ok = ok && use(*group.pictures[i].frame, start, end);
        }
    } else {
        ++videoGroups_;
        for (const Held& h : group.pictures)
            ok = ok && use(*h.frame, h.start, h.end);
    }
    for (Held& h : group.pictures)
        av_frame_free(&h.frame);
    return ok;
}

} // namespace kvc::encoder
