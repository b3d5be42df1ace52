#include "DialogSrcList.h"

#include "AppIcon.h"
#include "AppSettings.h"
#include "FileBrowserDlg.h"
#include "MessageBus.h"
#include "Notice.h"
#include "SourcePath.h"
#include "TitleListItemModel.h"
#include "TitleListWiring.h"

#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

CDialogSrcList::CDialogSrcList(QWidget* parent)
    : CMainScreen(kvc::ScreenKind::TitleList, QStringLiteral("KV Cindermark"), parent),
      m_titles(kvc::disc::ApplicationTitleListEnvironment()) {
    AddSourceMenu();
    QAction* psp = ToolBar()->addAction(kvc::AppIcon(QStringLiteral("drive")),
                                        QStringLiteral("PSP Movie Manger"), this, [this] {
                                            CFileBrowserDlg manager(g_settings.outputFolder, this);
                                            manager.exec();
                                        });
    psp->setObjectName(QStringLiteral("pspManager"));
    psp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    psp->setToolTip(tr("Copy converted videos to and from a PSP (Ctrl+M)"));
    AddHelpAndAbout();

    m_items = new kvc::disc::TitleListItemModel(m_titles, this);
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("titleList"));
    m_list->setToolTip(tr("The titles of the disc; titles shorter than a minute are not listed"));
    m_list->setRootIsDecorated(false);
    m_list->setAlternatingRowColors(true);
    m_list->setUniformRowHeights(true);
    m_list->setModel(m_items);
    // The source and destination take the room the window gives; times and status fit their text.
    QHeaderView* header = m_list->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(kvc::disc::TitleListItemModel::SourceColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(kvc::disc::TitleListItemModel::DestinationColumn, QHeaderView::Stretch);

    m_hint = MakeHint(tr("Open a DVD folder or an ISO image to list its titles.\n"
                         "Use Open in the tool bar, or press Ctrl+O."));

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(m_hint);
    m_pages->addWidget(m_list);
    Body()->addWidget(m_pages, 1);
    connect(m_items, &QAbstractItemModel::modelReset, this, &CDialogSrcList::ShowListOrHint);
    ShowListOrHint();
}

CDialogSrcList::~CDialogSrcList() {
    m_loader.Wait();
    // The item model reads the titles, which go before the widget's children do.
    delete m_list;
    delete m_items;
}

void CDialogSrcList::OpenSource(const QString& path) {
    QString error;
    const QString source = kvc::disc::NormaliseSource(path, error);
    if (source.isEmpty()) {
        kvc::ShowNotice(error, QStringLiteral("Error"));
        return;
    }
    if (m_loader.Running())
        return; // one load at a time; the loading notice says one runs
    setWindowTitle(QStringLiteral("KV Cindermark - %1").arg(source));
    m_loader.Start(m_titles, source, kvc::disc::ApplicationLoadContext(this));
}

bool CDialogSrcList::HandleAppMessage(kvc::AppMessageEvent& message) {
    // A source that cannot be read says why once its load has ended.
    if (message.message == kvc::msg::CloseLoading) {
        const QString failure = m_titles.LoadFailure();
        if (!failure.isEmpty())
            QTimer::singleShot(0, this, [failure] {
                kvc::ShowNotice(failure, QStringLiteral("Error"), kvc::NoticeOk, kvc::NoticeCritical);
            });
    }
    return false;
}

void CDialogSrcList::ShowListOrHint() {
    m_pages->setCurrentWidget(m_items->rowCount() > 0 ? static_cast<QWidget*>(m_list) : m_hint);
}
