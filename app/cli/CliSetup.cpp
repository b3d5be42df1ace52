/*
 * Writes the command-line tool's text straight to standard output and error, routes the
 * application's notices to the terminal, and brings up the logger, catalogue hooks and settings in
 * one call. Err turns its text into file-name bytes, so a path prints as it is stored. The notice
 * handler sends every message through Err and reads one line of standard input only when standard
 * input is a terminal.
 */
#include "CliSetup.h"

#include "AppSettings.h"
#include "FileNames.h"
#include "LogChannel.h"
#include "Notice.h"
#include "ProfileCatalogue.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace kvc::cli {

void Out(const QByteArray& text) {
    // Flushed at once, so text written here reaches a pipe or terminal before any later write to
    // standard error.
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
}

void Err(const QString& text) {
    const QByteArray bytes = EncodeFileName(text); // a path in it shows its own bytes
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void InstallTerminalNotices() {
    SetNoticeHandler([](const QString& text, const QString& title, int buttons, int) -> int {
        const QString head = title.isEmpty() ? QString() : title + QStringLiteral(": ");
        if (buttons == NoticeOk) {
            Err(head + text + u'\n');
            return AnswerOk;
        }
        const bool yesNo = buttons == NoticeYesNo || buttons == NoticeYesNoCancel;
        if (!isatty(STDIN_FILENO)) {
            Err(head + text +
                (yesNo ? QStringLiteral(" [answered No]\n") : QStringLiteral(" [answered Cancel]\n")));
            return yesNo ? AnswerNo : AnswerCancel;
        }
        Err(head + text + (yesNo ? QStringLiteral(" [y/N] ") : QStringLiteral(" [o/C] ")));
        std::string line;
        // End of input or a read error gets the cautious answer, the same as having no terminal.
        if (!std::getline(std::cin, line))
            return yesNo ? AnswerNo : AnswerCancel;
        const QString answer = QString::fromStdString(line).trimmed().toLower();
        if (yesNo)
            return answer == "y" || answer == "yes" ? AnswerYes : AnswerNo;
        return answer == "o" || answer == "ok" ? AnswerOk : AnswerCancel;
    });
}

void LoadApplicationState() {
    // The catalogue hooks go in before LoadSettings, which also loads the profile catalogue.
    StartLogger();
    InstallCatalogueSettingsHooks(g_profileCatalogue);
    LoadSettings();
}

} // namespace kvc::cli
