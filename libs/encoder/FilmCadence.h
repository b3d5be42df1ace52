#pragma once
// Inverse telecine section by section: after fieldmatch has rebuilt film pictures from their
// fields, one picture in every five repeats its neighbour where the title carries film, and none
// does where it carries video. This looks at each five and, where film shows, drops the repeat and
// times the four left at the film's own steps; video passes at its own times. The output is
// therefore of variable rate, every picture at its true time.
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace kvc::encoder {

class FilmCadence {
public:
    using Use = std::function<bool(const AVFrame& frame, int64_t startMicros, int64_t endMicros)>;
    // startsAsFilm: what a look at the first pictures found, kept until a five says otherwise.
    explicit FilmCadence(bool startsAsFilm);
    ~FilmCadence();
    FilmCadence(const FilmCadence&) = delete;
    FilmCadence& operator=(const FilmCadence&) = delete;

    // Takes a reference to a YUV picture of the filter; hands on the pictures of each five once
    // the five after it is known too.
    bool Push(const AVFrame& frame, int64_t startMicros, int64_t endMicros, const Use& use);
    // No more pictures: hands on what is held.
    bool Finish(const Use& use);

    int FilmGroups() const { return filmGroups_; }
    int VideoGroups() const { return videoGroups_; }

    // What one five shows: a clear repeat among moving pictures, moving pictures without a repeat,
    // or too little motion to tell.
    enum class Look { Film, Video, Unsure };
    // changes: each picture's change from the one before (the first of a run has none: < 0).
    static Look Judge(const std::vector<double>& changes, int& repeatAt);
    // How much a picture differs from another: the largest mean absolute luma difference of the
    // blocks of a coarse grid, so that a small moving object counts as much as a pan.
    static double Change(const AVFrame& a, const AVFrame& b);

private:
    struct Held {
        AVFrame* frame;
        int64_t start, end;
        double change;
    };
    struct Group {
        std::vector<Held> pictures;
        Look look = Look::Unsure;
        int repeatAt = -1;
    };
    bool Emit(Group& group, bool film, const Use& use);
    bool DecideFront(const Use& use);

    std::deque<Group> groups_; // the five being filled is the last
    AVFrame* last_ = nullptr;  // the picture before the first held one, for its change
    bool film_;
    int phase_ = -1; // where in a five the repeat sat last
    int filmGroups_ = 0, videoGroups_ = 0;
};

} // namespace kvc::encoder
