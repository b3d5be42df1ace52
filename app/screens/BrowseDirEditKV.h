#pragma once
// The output folder's text field with its own browse button, and the folder chooser both settings
// dialogs use.
#include <QLineEdit>

#include <functional>
#include <optional>

namespace kvc {

// Shows the folder chooser titled "Select output folder" (folders only) starting at `start`; the
// chosen folder comes back with a trailing "/", nothing when the user cancels.
std::optional<QString> ChooseOutputFolder(QWidget* parent, const QString& start);

// Replaces the chooser (tests and screenshots answer without a desktop dialog); an empty function
// restores the real one.
using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;
void SetOutputFolderChooser(FolderChooser chooser);

} // namespace kvc

// A folder path the user may type, pick with the browse button at its right end (Ctrl+B from the
// keyboard) or drop from the file manager. A picked or dropped folder replaces the text (with a
// trailing "/") and is announced by folderBrowsed.
class COXBrowseDirEditKV : public QLineEdit {
    Q_OBJECT
public:
    explicit COXBrowseDirEditKV(QWidget* parent = nullptr);

    // Opens the chooser as the button does.
    void Browse();

signals:
    void folderBrowsed();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
