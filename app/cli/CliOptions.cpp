/*
 * Parses the command line into CliOptions for the help, profiles, list and convert commands, and
 * also holds the usage text and the encoder preset names. ParseCommandLine reads the first word as
 * the command and then walks the remaining words. Each option takes its value after "=" or from
 * the next word, and numbers are range-checked through ParseInt and ParseSeconds. The first
 * refusal returns the result with its error text set. Checks that need the disc, such as whether a
 * time, stream or crop fits a title, are left to the convert command.
 */
#include "CliOptions.h"

#include "ConversionJob.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvc::cli {

namespace {

// Reads the text as a 64-bit number, so a value beyond int is refused by the bounds instead of
// wrapping. Surrounding spaces are trimmed, and only base 10 is read. For example, " 42 " with
// bounds 1 to 99 gives 42, while "100" or "0x10" gives nullopt.
std::optional<int> ParseInt(const QString& text, int min, int max) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < min || v > max)
        return std::nullopt;
    return static_cast<int>(v);
}

// Any time from 0 on: whether it lies inside a title is known only once the disc is read.
std::optional<double> ParseSeconds(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // isfinite refuses texts such as "inf" or "nan" that the conversion can accept as numbers.
    if (!ok || !std::isfinite(v) || v < 0.0)
        return std::nullopt;
    return v;
}

// The rates an encoder of a DVD's picture or sound can make sense of: below them nothing is
// recognisable, above them no profile's codec accepts the rate.
constexpr int kVideoKbpsMin = 32;
constexpr int kVideoKbpsMax = 50000;
constexpr int kAudioKbpsMin = 8;
constexpr int kAudioKbpsMax = 640;
// A DVD picture is at most 720x576; a side beyond 1920 only scales up what is not there.
constexpr int kSideMin = 16;
// --size checks these bounds against the smaller and the larger side of WxH.
constexpr int kSideMax = 1920;

// The options only "convert" takes; the others belong to every command that lists.
bool IsConvertOption(const QString& word) {
    // Words are matched exactly after any "=value" has been cut off, so "--title=3" is found as
    // "--title".
    static const QStringList names = {
        "--title", "--all",           "--profile",       "--output-folder",  "--start",
        "--end",   "--audio",         "--subtitle",      "--crop",           "--threads",
        "--size",  "--video-bitrate", "--audio-bitrate", "--encoder-preset", "--deinterlace"};
    return names.contains(word);
}

} // namespace

// The --encoder-preset value must match one of these names exactly, and its error text lists them
// in this order.
const QStringList& X264Presets() {
    static const QStringList presets = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                        "medium",    "slow",      "slower",   "veryslow", "placebo"};
    return presets;
}

QString UsageText() {
    return QStringLiteral(
        "usage:\n"
        "  kvcindermark-cli profiles [--json]\n"
        "  kvcindermark-cli list SOURCE [--json]\n"
        "  kvcindermark-cli convert SOURCE [--title N]... [--all] [--profile ID]\n"
        "        [--output-folder DIR] [--start SECONDS] [--end SECONDS] [--audio POS]\n"
        "        [--subtitle POS|none] [--crop X:Y:W:H|auto] [--threads N] [--size WxH]\n"
        "        [--video-bitrate KBPS] [--audio-bitrate KBPS] [--encoder-preset NAME]\n"
        "        [--deinterlace off|auto|always]\n"
        "\n"
        "SOURCE is a DVD folder (the folder holding VIDEO_TS, or VIDEO_TS itself), an ISO image\n"
        "or a DVD device. Without --title or --all, convert takes the title the list checks.\n"
        "POS counts from 0 in the order \"list\" shows. --start, --end, --audio, --subtitle and\n"
        "--crop apply to every converted title. --size, --video-bitrate and --audio-bitrate\n"
        "override the profile's values for this run only (sides 16 to 1920, video 32 to 50000\n"
        "kbit/s, audio 8 to 640 kbit/s). --crop auto removes the black bars found in pictures\n"
        "sampled across each title, and nothing when it has none. --deinterlace auto (the\n"
        "default) deinterlaces only combed pictures and turns film carried at 29.97 back into\n"
        "23.976 pictures when the profile keeps the source's rate; always deinterlaces every\n"
        "picture; off leaves the pictures as they are.\n"
        "\n"
        "Exit status: 0 every title completed, 1 a title failed, 2 usage or source error,\n"
        "130 stopped by Ctrl-C; SIGTERM, SIGHUP and SIGPIPE stop the same way and then end the\n"
        "program by that signal.\n");
}

ParseResult ParseCommandLine(const QStringList& args) {
    ParseResult result;
    CliOptions& o = result.options;
    // The result is returned by value with the error set. Options parsed before the refusal stay
    // in it.
    auto fail = [&result](const QString& text) {
        result.error = text;
        return result;
    };
    if (args.isEmpty())
        return fail(QStringLiteral("no command given"));

    const QString command = args.first();
    // Help returns at once, so any words after it are neither read nor checked.
    if (command == "help" || command == "--help" || command == "-h") {
        o.command = Command::Help;
        return result;
    } else if (command == "profiles") {
        o.command = Command::Profiles;
    } else if (command == "list") {
        o.command = Command::List;
    } else if (command == "convert") {
        o.command = Command::Convert;
    } else {
        return fail(QStringLiteral("unknown command \"%1\"").arg(command));
    }

    // Options take their value as the next word or after "=".
    for (int i = 1; i < args.size(); ++i) {
        QString word = args[i];
        QString inlineValue;
        bool hasInline = false;
        // Only words beginning with "--" are split at the first "=". For example, "--size=720x576"
        // becomes word "--size" with inline value "720x576". A single-dash word is never split.
        if (word.startsWith("--")) {
            const int eq = word.indexOf('=');
            if (eq > 0) {
                inlineValue = word.mid(eq + 1);
                word = word.left(eq);
                hasInline = true;
            }
        }
        // Without an inline value, the next word is consumed by advancing i, so it is not read
        // again as an option. It is taken even if it begins with "--", so "--title --all" fails as
        // not a title number.
        auto value = [&](QString& out) -> bool {
            if (hasInline) {
                out = inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        // A flag refuses an inline value, so "--all=yes" fails.
        auto flag = [&](bool& out) -> bool {
            if (hasInline)
                return false;
            out = true;
            return true;
        };
        // This check runs before any option is handled, so a convert-only option under list or
        // profiles gets this message, with or without its value.
        if (IsConvertOption(word) && o.command != Command::Convert)
            return fail(QStringLiteral("%1 belongs to the convert command").arg(word));

        QString v;
        if (word == "--json") {
            // Under convert, --json is refused even as a plain flag. Under profiles or list,
            // "--json=…" fails with the same text.
            if (o.command == Command::Convert || !flag(o.json))
                return fail(QStringLiteral("--json belongs to the profiles and list commands"));
        } else if (word == "--all") {
            if (!flag(o.all))
                return fail(QStringLiteral("--all takes no value"));
        } else if (word == "--title") {
            if (!value(v))
                return fail(QStringLiteral("--title needs a title number"));
            const auto n = ParseInt(v, 1, 99);
            if (!n)
                return fail(QStringLiteral("--title: \"%1\" is not a title number (1 to 99)").arg(v));
            // Repeated titles are dropped, and the first order is kept. "--title 3 --title 1
            // --title 3" gives 3, 1.
            if (std::find(o.titles.begin(), o.titles.end(), *n) == o.titles.end())
                o.titles.push_back(*n);
        } else if (word == "--profile") {
            if (!value(v))
                return fail(QStringLiteral("--profile needs a profile ID"));
            o.profileId = ParseInt(v, 0, std::numeric_limits<int>::max());
            if (!o.profileId)
                return fail(QStringLiteral("--profile: \"%1\" is not a profile ID").arg(v));
        } else if (word == "--output-folder") {
            if (!value(v) || v.isEmpty())
                return fail(QStringLiteral("--output-folder needs a folder"));
            o.outputFolder = v;
        } else if (word == "--start" || word == "--end") {
            if (!value(v))
                return fail(QStringLiteral("%1 needs seconds").arg(word));
            const auto s = ParseSeconds(v);
            if (!s)
                return fail(QStringLiteral("%1: \"%2\" is not a number of seconds").arg(word, v));
            (word == "--start" ? o.start : o.end) = s;
        } else if (word == "--audio") {
            if (!value(v))
                return fail(QStringLiteral("--audio needs a position"));
            o.audio = ParseInt(v, 0, 7);
            if (!o.audio)
                return fail(QStringLiteral("--audio: \"%1\" is not a position (0 to 7)").arg(v));
        } else if (word == "--subtitle") {
            if (!value(v))
                return fail(QStringLiteral("--subtitle needs a position or \"none\""));
            // "none" is stored as -1, and the numeric bounds also let "-1" mean none. Convert adds
            // 1 before selecting, so -1 becomes 0.
            o.subtitle = v == "none" ? std::optional<int>(-1) : ParseInt(v, -1, 31);
            if (!o.subtitle)
                return fail(
                    QStringLiteral("--subtitle: \"%1\" is not a position (0 to 31) or \"none\"").arg(v));
        } else if (word == "--crop") {
            if (!value(v))
                return fail(QStringLiteral("--crop needs X:Y:W:H or auto"));
            // Auto clears an explicit crop given earlier, and an explicit crop clears auto, so the
            // last --crop wins.
            if (v == QStringLiteral("auto")) {
                o.crop.reset();
                o.cropAuto = true;
                continue;
            }
            static const QRegularExpression form(
                QStringLiteral("^(\\d{1,4}):(\\d{1,4}):(\\d{1,4}):(\\d{1,4})$"));
            const auto m = form.match(v);
            // Each field has 1 to 4 digits, so it is at most 9999. A zero width or height is
            // refused here.
            if (!m.hasMatch() || m.captured(3).toInt() == 0 || m.captured(4).toInt() == 0)
                return fail(QStringLiteral(
                                "--crop: \"%1\" is neither X:Y:W:H with a width and height above 0 nor auto")
                                .arg(v));
            o.cropAuto = false;
            o.crop = CropOption{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                m.captured(4).toInt()};
        } else if (word == "--threads") {
            if (!value(v))
                return fail(QStringLiteral("--threads needs a number"));
            o.threads = ParseInt(v, 1, 8);
            if (!o.threads)
                return fail(QStringLiteral("--threads: \"%1\" is not a number from 1 to 8").arg(v));
        } else if (word == "--size") {
            if (!value(v))
                return fail(QStringLiteral("--size needs WxH"));
            static const QRegularExpression form(QStringLiteral("^(\\d{1,4})x(\\d{1,4})$"));
            const auto m = form.match(v);
            // Odd sides are refused before the range check, so "721x480" fails with the even-sides
            // message.
            if (!m.hasMatch() || m.captured(1).toInt() % 2 || m.captured(2).toInt() % 2)
                return fail(QStringLiteral("--size: \"%1\" is not WxH with even sides").arg(v));
            // For "16x2000", the smaller side 16 passes and the larger side 2000 exceeds 1920, so
            // it fails.
            if (std::min(m.captured(1).toInt(), m.captured(2).toInt()) < kSideMin ||
                std::max(m.captured(1).toInt(), m.captured(2).toInt()) > kSideMax)
                return fail(QStringLiteral("--size: %1 is out of range: each side must be from %2 to %3")
                                .arg(v)
                                .arg(kSideMin)
                                .arg(kSideMax));
            // The value is rebuilt from the numbers, which drops leading zeros: "0720x0480" is
            // stored as "720x480".
            o.size = QStringLiteral("%1x%2").arg(m.captured(1).toInt()).arg(m.captured(2).toInt());
        } else if (word == "--video-bitrate" || word == "--audio-bitrate") {
            if (!value(v))
                return fail(QStringLiteral("%1 needs kbit/s").arg(word));
            const bool video = word == "--video-bitrate";
            // The bound is deliberately wide, so any int is parsed first and a number outside the
            // rate range gets the message naming the range. A value beyond int still fails as not
            // a rate.
            const auto kbps = ParseInt(v, 0, std::numeric_limits<int>::max());
            if (!kbps)
                return fail(QStringLiteral("%1: \"%2\" is not a rate in kbit/s").arg(word, v));
            const int low = video ? kVideoKbpsMin : kAudioKbpsMin;
            const int high = video ? kVideoKbpsMax : kAudioKbpsMax;
            if (*kbps < low || *kbps > high)
                return fail(QStringLiteral("%1: %2 kbit/s is out of range: it must be from %3 to %4 kbit/s")
                                .arg(word)
                                .arg(*kbps)
                                .arg(low)
                                .arg(high));
            // The profile keeps the rate as text: the canonical form is stored.
            (video ? o.videoBitrate : o.audioBitrate) = QString::number(*kbps);
        } else if (word == "--encoder-preset") {
            if (!value(v))
                return fail(QStringLiteral("--encoder-preset needs a name"));
            if (!X264Presets().contains(v))
                return fail(QStringLiteral("--encoder-preset: \"%1\" is not one of %2")
                                .arg(v, X264Presets().join(QStringLiteral(", "))));
            o.encoderPreset = v;
        } else if (word == "--deinterlace") {
            if (!value(v))
                return fail(QStringLiteral("--deinterlace needs off, auto or always"));
            // An unknown name is refused, and the value is kept as the parsed setting rather than
            // as text.
            o.deinterlace = engine::DeinterlaceFromName(v);
            if (!o.deinterlace)
                return fail(QStringLiteral("--deinterlace: \"%1\" is not one of off, auto, always").arg(v));
        } else if (word.startsWith("-") && word != "-") {
            return fail(QStringLiteral("unknown option %1 for %2").arg(word, command));
        } else if (o.command != Command::Profiles && o.source.isEmpty()) {
            o.source = word;
        } else {
            return fail(QStringLiteral("unexpected argument \"%1\"").arg(word));
        }
    }

    // This is checked after the loop because SOURCE may follow the options.
    if (o.command != Command::Profiles && o.source.isEmpty())
        return fail(QStringLiteral("%1 needs a SOURCE").arg(command));
    // Both orders of --all and --title are refused.
    if (o.all && !o.titles.empty())
        return fail(QStringLiteral("--all and --title exclude each other"));
    // Applies only when both are given, and equal times are refused. Whether the range lies inside
    // a title is checked once the disc is read.
    if (o.start && o.end && *o.end <= *o.start)
        return fail(QStringLiteral("--end must lie after --start"));
    return result;
}

} // namespace kvc::cli
