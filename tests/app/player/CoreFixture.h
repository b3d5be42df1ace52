/*
 * Builds a player core against a scripted fake graph for tests. SetUp installs the shared fake
 * with a successful open result, records each notice while answering it with noticeAnswer, and
 * creates the host widget and the core, publishing the core through g_pDvdCore. TearDown undoes
 * these steps in reverse. Tests call Open to reach a playable state, then Deliver to run graph
 * events and the queued work they post.
 */
#pragma once
// A player core opened on a scripted graph, with a recording screen and notice handler.
#include "FakeGraph.h"
#include "PlayerTestSupport.h"

#include "AudioOutput.h"
#include "Notice.h"

#include <gtest/gtest.h>

namespace kvc::playertest {

struct NoticeRecord {
    QString text, title;
    int buttons, icon;
};

class CoreFixture : public ::testing::Test {
public:
    void SetUp() override {
        App();
        kvc::player::SetNullAudio(true);
        FakeGraph::Current() = graph;
        FakeGraph::OpenResult() = 1;
        FakeGraph::Install();
        // The handler captures this, so TearDown must clear it before the fixture goes away.
        kvc::SetNoticeHandler([this](const QString& text, const QString& title, int buttons, int icon) {
            notices.push_back({text, title, buttons, icon});
            return noticeAnswer;
        });
        host = std::make_unique<CVideoHostWidget>();
        host->resize(640, 480);
        core = std::make_unique<CDvdMpcCore>(&screen, host.get(), &screen);
        g_pDvdCore = core.get();
    }
    void TearDown() override {
        // The core goes first because it was built holding a raw pointer to the host.
        core.reset();
        g_pDvdCore = nullptr;
        host.reset();
        kvc::SetNoticeHandler({});
        FakeGraph::Uninstall();
        FakeGraph::Current().reset();
    }
    // Opens and attaches as a screen does; the fake's call list starts empty afterwards.
    void Open() {
        core->m_szPath = QStringLiteral("/discs/menu");
        ASSERT_TRUE(core->OpenMedia());
        ASSERT_TRUE(core->AttachVideoWindow());
        ASSERT_TRUE(core->SetDvdOptions());
        graph->calls.clear();
    }
    void Deliver() {
        core->HandleGraphEvents();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<FakeGraph> graph = std::make_shared<FakeGraph>();
    TestScreen screen;
    std::unique_ptr<CVideoHostWidget> host;
    std::unique_ptr<CDvdMpcCore> core;
    std::vector<NoticeRecord> notices;
    int noticeAnswer = kvc::AnswerOk;
};

} // namespace kvc::playertest
