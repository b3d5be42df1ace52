#pragma once
// The title list screen: lists the titles of a disc with their lengths and destinations.
#include "MainScreen.h"
#include "TitleListLoader.h"
#include "TitleListModel.h"

#include <memory>

class QStackedWidget;
class QTreeView;

namespace kvc::disc {
class TitleListItemModel;
}

class CDialogSrcList : public kvc::CMainScreen {
    Q_OBJECT
public:
    explicit CDialogSrcList(QWidget* parent = nullptr);
    ~CDialogSrcList() override;

    // Reads the disc folder or ISO image and lists its titles.
    void OpenSource(const QString& path) override;

    kvc::disc::TitleListModel& Titles() { return m_titles; }
    // Waits for a running load (tests, closing).
    void WaitForLoad() { m_loader.Wait(); }

protected:
    bool HandleAppMessage(kvc::AppMessageEvent& message) override;

private:
    void ShowListOrHint();

    kvc::disc::TitleListModel m_titles;
    kvc::disc::TitleListLoader m_loader; // after the titles: it ends its load before they go
    kvc::disc::TitleListItemModel* m_items = nullptr;
    QStackedWidget* m_pages = nullptr;
    QTreeView* m_list = nullptr;
    QWidget* m_hint = nullptr;
};
