#pragma once
// One side of the PSP file manager: a folder tree above the list of the chosen folder's video
// files and thumbnails ("*.mp4", "*.thm") with name, size and date.
#include <QWidget>

class QFileSystemModel;
class QTreeView;

class CFolderPane : public QWidget {
    Q_OBJECT
public:
    // name: the side's object-name prefix ("computer", "psp").
    CFolderPane(const QString& name, const QString& listTip, QWidget* parent = nullptr);

    // Shows folder in the list and selects it in the tree, which starts at treeRoot (the home
    // folder or the file system's root when empty). An empty folder empties both.
    void ShowFolder(const QString& folder, const QString& treeRoot);
    QString Folder() const { return m_folder; }
    // The full paths of the selected files.
    QStringList SelectedFiles() const;
    // Whether the folder holds a file the list shows (read from the disk, not from the list).
    bool HasFiles() const;
    QTreeView* List() const { return m_list; }
    QTreeView* Tree() const { return m_tree; }

    static QStringList NameFilters();

signals:
    // The user chose another folder in the tree.
    void FolderChosen(const QString& folder);

private:
    void AttachModels();
    void ShowTreeFolder(const QModelIndex& current);
    // Selects the shown folder in the tree and scrolls to it; loaded: the folder the tree has just
    // read (nothing happens unless it holds the shown folder), empty to try at once.
    void RevealFolder(const QString& loaded);

    QFileSystemModel* m_folders = nullptr;
    QFileSystemModel* m_files = nullptr;
    QTreeView* m_tree = nullptr;
    QTreeView* m_list = nullptr;
    QString m_folder;
};
