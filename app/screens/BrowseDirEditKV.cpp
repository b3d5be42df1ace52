/*
 * Holds the replaceable output-folder chooser and the line edit that uses it. ChooseOutputFolder
 * asks the installed FolderChooser or, when none is set, the Qt folder dialog, and makes any
 * answer end in "/". COXBrowseDirEditKV calls it from its trailing button and from Ctrl+B. It also
 * takes one local folder dropped on it; both the browse and the drop paths end in setText and
 * folderBrowsed.
 */
#include "BrowseDirEditKV.h"

#include "AppIcon.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QShortcut>

namespace kvc {
namespace {

// A function-local static, created on first use. It starts empty, which makes ChooseOutputFolder
// use the real dialog.
FolderChooser& CurrentChooser() {
    static FolderChooser chooser;
    return chooser;
}

} // namespace

void SetOutputFolderChooser(FolderChooser chooser) {
    CurrentChooser() = std::move(chooser);
}

std::optional<QString> ChooseOutputFolder(QWidget* parent, const QString& start) {
    std::optional<QString> chosen;
    if (CurrentChooser()) {
        chosen = CurrentChooser()(parent, start);
    } else {
        const QString folder = QFileDialog::getExistingDirectory(
            parent, QStringLiteral("Select output folder"), start, QFileDialog::ShowDirsOnly);
        // The dialog returns an empty string on cancel, so nothing is returned then.
        if (!folder.isEmpty())
            chosen = folder;
    }
    // This applies to a replacement chooser's answer too: "/tmp/out" becomes "/tmp/out/", while
    // "/tmp/out/" is left as it is.
    if (chosen && !chosen->endsWith(u'/'))
        *chosen += u'/';
    return chosen;
}

} // namespace kvc

COXBrowseDirEditKV::COXBrowseDirEditKV(QWidget* parent) : QLineEdit(parent) {
    QAction* browse = addAction(kvc::AppIcon(QStringLiteral("folder")), QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("browseFolder"));
    browse->setToolTip(tr("Choose the folder (Ctrl+B)"));
    connect(browse, &QAction::triggered, this, &COXBrowseDirEditKV::Browse);
    auto* shortcut =
        new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), this, nullptr, nullptr, Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, &COXBrowseDirEditKV::Browse);
}

void COXBrowseDirEditKV::Browse() {
    // The field's current text is the chooser's starting folder. On cancel the text stays as it
    // was and no signal is emitted.
    if (const auto folder = kvc::ChooseOutputFolder(this, text())) {
        setText(*folder);
        emit folderBrowsed();
    }
}

namespace {

// The one local folder a drag carries; empty for anything else (files, several items, remote).
QString DraggedFolder(const QMimeData* data) {
    // Null data, zero or several URLs, and non-file URLs are all rejected before any path is read.
    if (data == nullptr || data->urls().size() != 1 || !data->urls().front().isLocalFile())
        return {};
    const QString path = data->urls().front().toLocalFile();
    return QFileInfo(path).isDir() ? path : QString();
}

} // namespace

void COXBrowseDirEditKV::dragEnterEvent(QDragEnterEvent* event) {
    // Anything other than a single folder is left to QLineEdit, which handles dragged text as
    // usual.
    if (!DraggedFolder(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        QLineEdit::dragEnterEvent(event);
}

void COXBrowseDirEditKV::dropEvent(QDropEvent* event) {
    QString folder = DraggedFolder(event->mimeData());
    if (folder.isEmpty()) {
        QLineEdit::dropEvent(event);
        return;
    }
    // The same trailing-slash rule as ChooseOutputFolder, so dropped and browsed folders look
    // alike.
    if (!folder.endsWith(u'/'))
        folder += u'/';
    setText(folder);
    event->acceptProposedAction();
    emit folderBrowsed();
}
