/*
 * Builds one side of the file manager from two read-only file-system models: one holding only
 * folders drives the upper tree, the other holding only "*.mp4" and "*.thm" files drives the
 * sortable list below. ShowFolder points both models at a folder and picks the tree's root. The
 * tree's directoryLoaded signal then calls RevealFolder until the shown folder's parent has been
 * read, so the folder can be selected and scrolled to. Choosing another folder in the tree moves
 * the list there and emits FolderChosen. m_folder holds the shown folder, and ShowTreeFolder
 * ignores a tree folder equal to it.
 */
#include "FolderPane.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

CFolderPane::CFolderPane(const QString& name, const QString& listTip, QWidget* parent) : QWidget(parent) {
    setObjectName(name + QStringLiteral("Pane"));
    m_folders = new QFileSystemModel(this);
    // "." and ".." are left out so the tree does not show them as children of every folder.
    m_folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_folders->setReadOnly(true);
    m_files = new QFileSystemModel(this);
    m_files->setFilter(QDir::Files);
    m_files->setNameFilters(NameFilters());
    // With disabling turned off, files not matching the name filters are hidden rather than listed
    // greyed out.
    m_files->setNameFilterDisables(false);
    m_files->setReadOnly(true);

    m_tree = new QTreeView(this);
    m_tree->setObjectName(name + QStringLiteral("Tree"));
    m_tree->setToolTip(tr("Choose the folder whose files the list below shows"));
    m_tree->setHeaderHidden(true);

    m_list = new QTreeView(this);
    m_list->setObjectName(name + QStringLiteral("List"));
    m_list->setToolTip(listTip);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(0, Qt::AscendingOrder);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Attached here and again in ShowFolder after an empty folder has detached both models.
    AttachModels();
    // The tree's folders arrive from a worker thread: the shown folder is revealed as they do.
    connect(m_folders, &QFileSystemModel::directoryLoaded, this, &CFolderPane::RevealFolder);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_tree);
    split->addWidget(m_list);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    split->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
}

void CFolderPane::AttachModels() {
    m_tree->setModel(m_folders);
    // Only the name column stays; size, kind and date are hidden in the tree.
    for (int column = 1; column < m_folders->columnCount(); ++column)
        m_tree->hideColumn(column);
    m_list->setModel(m_files);
    m_list->hideColumn(2); // the kind: every file here is a video or a thumbnail
    m_list->header()->setStretchLastSection(false);
    // The name takes the spare width, while size and date keep the width of their contents.
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    // Each setModel call gives the tree a new selection model, so this connection has to be made
    // again every time the models are attached.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CFolderPane::ShowTreeFolder);
}

void CFolderPane::ShowTreeFolder(const QModelIndex& current) {
    const QString chosen = m_folders->filePath(current);
    // Comparing with the cleaned shown folder makes a click on the folder already shown change
    // nothing: m_folder "/home/u/Videos/" cleans to "/home/u/Videos", the tree's path for that
    // row.
    if (!current.isValid() || chosen == QDir::cleanPath(m_folder))
        return;
    m_folder = chosen;
    // setRootPath starts the model reading the folder and returns its index, which the list then
    // shows the children of.
    m_list->setRootIndex(m_files->setRootPath(chosen));
    emit FolderChosen(chosen);
}

QStringList CFolderPane::NameFilters() {
    return {QStringLiteral("*.mp4"), QStringLiteral("*.thm")};
}

void CFolderPane::ShowFolder(const QString& folder, const QString& treeRoot) {
    m_folder = folder;
    if (folder.isEmpty()) {
        // Without a folder both views are empty rather than showing the whole file system.
        m_tree->setModel(nullptr);
        m_list->setModel(nullptr);
        return;
    }
    // Reattaches the models after an earlier empty folder set them to null.
    if (m_list->model() != m_files)
        AttachModels();
    m_list->setRootIndex(m_files->setRootPath(folder));
    // A folder in the home folder gets a tree of the home folder, as file managers start there.
    const QString home = QDir::homePath() + QLatin1Char('/');
    // A given treeRoot wins. Otherwise, for home "/home/u", folder "/home/u/Videos" matches the
    // prefix "/home/u/" and roots the tree at "/home/u". "/home/u" itself, or "/home/u2", lacks
    // that slash-ended prefix and gets the file system's root.
    const QString root = !treeRoot.isEmpty()                        ? treeRoot
                         : QDir::cleanPath(folder).startsWith(home) ? QDir::homePath()
                                                                    : QDir::rootPath();
    m_tree->setRootIndex(m_folders->setRootPath(root));
    // An empty loaded folder tries at once, for when the model has already read the folder's
    // parent.
    RevealFolder(QString());
}

void CFolderPane::RevealFolder(const QString& loaded) {
    const QString folder = QDir::cleanPath(m_folder);
    // Until the folder's own parent has been read the tree cannot scroll to it.
    if (m_folder.isEmpty() || (!loaded.isEmpty() && QDir::cleanPath(loaded) != QFileInfo(folder).path()))
        return;
    const QModelIndex index = m_folders->index(folder);
    // Still invalid while the model has no row for the folder yet; a later directoryLoaded
    // retries.
    if (!index.isValid())
        return;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        m_tree->expand(parent);
    // Without blocking, setCurrentIndex would reach ShowTreeFolder and emit FolderChosen for a
    // folder set by code, not chosen by the user.
    const QSignalBlocker blocker(m_tree->selectionModel());
    m_tree->setCurrentIndex(index);
    // The model inserts the rows just read a moment after it says they are loaded.
    QTimer::singleShot(100, m_tree, [tree = m_tree, target = QPersistentModelIndex(index)] {
        if (target.isValid())
            tree->scrollTo(target, QAbstractItemView::PositionAtCenter);
    });
}

QStringList CFolderPane::SelectedFiles() const {
    QStringList files;
    // No model is attached after an empty folder, so the result is empty.
    if (m_list->model() != m_files)
        return files;
    // Rows are selected whole, so column 0 gives one index per selected row.
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows(0))
        if (!m_files->isDir(index))
            files << m_files->filePath(index);
    return files;
}

bool CFolderPane::HasFiles() const {
    // Reading the disk with the same filters answers even before the model's worker thread has
    // listed the folder.
    return !m_folder.isEmpty() && !QDir(m_folder).entryList(NameFilters(), QDir::Files).isEmpty();
}
