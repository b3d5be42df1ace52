// A separate process that claims the single-instance guard, for the tests of later starts:
//   InstanceClaimer NAME FOLDER PATH SERVE_MS
// Exit status: 0 when it was the first instance (it then serves requests for SERVE_MS and prints
// each path it receives on a line), 10 when it handed PATH to a running instance, 20 when no
// guard could be made.
#include "SingleInstance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5)
        return 2;
    kvc::CInstanceChecker checker(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]));
    switch (checker.Claim(QString::fromUtf8(argv[3]))) {
    case kvc::CInstanceChecker::Role::HandedOver:
        return 10;
    case kvc::CInstanceChecker::Role::Unavailable:
        return 20;
    case kvc::CInstanceChecker::Role::First:
        break;
    }
    QObject::connect(&checker, &kvc::CInstanceChecker::activationRequested, [](const QString& path) {
        std::printf("%s\n", path.toUtf8().constData());
        std::fflush(stdout);
    });
    std::printf("first\n");
    std::fflush(stdout);
    QTimer::singleShot(QString::fromUtf8(argv[4]).toInt(), &app, &QCoreApplication::quit);
    return app.exec();
}
