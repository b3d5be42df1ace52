#pragma once
// The named states the screenshot tool shows, each built from the application's own windows.
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QApplication;

namespace kvc::screenshots {

// The windows of one state; they close when the state has been photographed.
struct Scene {
    ~Scene() {
        for (const auto& close : closers)
            close();
        while (!windows.empty())
            windows.pop_back(); // the last opened (a dialog over its screen) goes first
    }
    template <typename T, typename... Args> T* Open(Args&&... args) {
        auto window = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = window.get();
        windows.push_back(std::move(window));
        return raw;
    }
    template <typename T> T* Adopt(std::unique_ptr<T> window) {
        T* raw = window.get();
        windows.push_back(std::move(window));
        return raw;
    }
    std::vector<std::unique_ptr<QWidget>> windows;
    // Windows that close themselves (one per process), closed before the others.
    std::vector<std::function<void()>> closers;
};

struct State {
    QString name;
    int settleMs; // how long the windows paint (and a disc plays) before the picture is taken
    std::function<void(Scene& scene, const QString& discFolder)> enter;
};

// The application's look, as the application itself sets it up.
void PrepareLook(QApplication& app);
// "-dark" when the dark look is photographed, else nothing: the file names of both looks differ.
QString SchemeSuffix();

const std::vector<State>& States();

// The states of each area (<Area>States.cpp), appended to States().
std::vector<State> PlayerStates();
std::vector<State> ProfileStates();
std::vector<State> TitleListStates();
std::vector<State> CodecStates();

} // namespace kvc::screenshots
