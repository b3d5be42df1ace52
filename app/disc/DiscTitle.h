#pragma once
// The facts of one listed DVD title and the user's stream and angle choices for it.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct DiscTitle {
    QStringList subtitleNames;             // description of each existing subtitle stream
    QStringList audioNames;                // description of each existing audio stream
    std::vector<uint32_t> audioStreams;    // stream numbers 0..7, same order as audioNames
    std::vector<uint32_t> subtitleStreams; // stream numbers 0..31, same order as subtitleNames
    std::vector<uint32_t> angles;          // 1, 2, ... up to the title's number of angles
    QString discName;                      // name of the disc for output file names
    QString sourcePath;                    // the source the title was read from
    int titleIndex = 0;                    // 0-based; the DVD title number is titleIndex + 1
    int audioChoice = 0;                   // position in audioNames
    int subtitleChoice = -1;               // position in subtitleNames, -1 = none
    int angleChoice = 1;                   // 1-based angle
    float aspectRatio = 1.0f;              // 1.33333 for 4:3, 1.77778 for 16:9, else 1.0
    int pictureWidth = 0;                  // coded picture in pixels; 0 when unknown
    int pictureHeight = 0;
    double durationSeconds = 0.0;
    // Start of each chapter in seconds of title time, as durationSeconds counts; empty when the
    // disc's chapter tables could not be read.
    std::vector<double> chapterStarts;
};
