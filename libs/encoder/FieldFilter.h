#pragma once
// Deinterlacing and inverse telecine of the engine's pictures through a libavfilter graph, and
// the look at a title's first pictures that tells hard-telecined film from video.
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

struct AVFilterGraph;
struct AVFilterContext;

namespace kvc::encoder {

// What the filter does to the pictures.
enum class FieldChain {
    CombedOnly,      // deinterlace only the pictures that show combing
    Every,           // deinterlace every picture
    InverseTelecine, // rebuild film pictures from their fields, drop the repeated ones
    FilmOrVideo,     // rebuild film pictures and deinterlace the rest; the repeats stay for FilmCadence
};

// The graph text of a chain, which runs on pictures that have been through the interlace check.
std::string FieldChainGraph(FieldChain chain);

class InterlaceCheck;

// A libavfilter graph over YUV 4:2:0 pictures of one size and rate, stamped in microseconds.
class PictureFilter {
public:
    PictureFilter();
    ~PictureFilter();
    PictureFilter(const PictureFilter&) = delete;
    PictureFilter& operator=(const PictureFilter&) = delete;

    // checkInterlacing: each picture goes through InterlaceCheck on its way into the graph.
    bool Open(const std::string& graph, int width, int height, AVRational rate, bool topFieldFirst,
              bool checkInterlacing, std::string& error);
    // A YUV 4:2:0 picture of the graph's size that starts at micros, taken by reference: its
    // memory must be reference-counted, and the caller leaves it alone while the graph holds it.
    bool Push(const AVFrame& picture, int64_t micros, std::string& error);
    // No more pictures: what the graph still holds comes out with the next Drain.
    bool Close(std::string& error);
    // Hands each picture the graph has ready to use with its start and end in microseconds.
    bool Drain(const std::function<bool(const AVFrame& frame, int64_t startMicros, int64_t endMicros)>& use,
               std::string& error);
    // The rate of the pictures that come out (lower than the input's after inverse telecine).
    AVRational OutputRate() const;

private:
    bool Add(AVFrame& picture, std::string& error);

    struct GraphFree {
        void operator()(AVFilterGraph* g) const;
    };
    std::unique_ptr<AVFilterGraph, GraphFree> graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int width_ = 0, height_ = 0;
    bool topFieldFirst_ = true;
    AVRational outputRate_{0, 1};
    AVFrame* out_ = nullptr;
    std::unique_ptr<InterlaceCheck> check_;
};

// A look at a title's first pictures: how many idet finds interlaced or progressive, and how
// many have one field that repeats the same field of the picture before (two in five for film
// carried at 29.97 by hard telecine, next to none for video).
class FieldSurvey {
public:
    bool Open(int width, int height, AVRational rate, bool topFieldFirst, std::string& error);
    bool Push(const AVFrame& picture, int64_t micros, std::string& error);
    bool Finish(std::string& error);
    int Pictures() const { return pictures_; }
    int RepeatedFields() const { return repeated_; }
    int InterlacedPictures() const { return interlaced_; }
    int ProgressivePictures() const { return progressive_; }
    bool MostlyInterlaced() const { return interlaced_ > progressive_; }
    // A fifth of the pictures with a repeated field: well above what still or slow video gives
    // by chance, well below the two fifths of film.
    bool IsFilm() const { return pictures_ > 0 && repeated_ * 5 >= pictures_; }

private:
    bool Count(std::string& error);
    PictureFilter filter_;
    int pictures_ = 0;
    int repeated_ = 0;
    int interlaced_ = 0;
    int progressive_ = 0;
};

} // namespace kvc::encoder
