#include "BrowseDirEditKV.h"

#include "AppIcon.h"

#include <QAction>
#include <QFileDialog>
#include <QShortcut>

namespace kvc {
namespace {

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
        if (!folder.isEmpty())
            chosen = folder;
    }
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
    if (const auto folder = kvc::ChooseOutputFolder(this, text())) {
        setText(*folder);
        emit folderBrowsed();
    }
}
