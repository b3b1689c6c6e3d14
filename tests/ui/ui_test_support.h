#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

namespace qvs::test {

// The one application object of the test program; windows are drawn offscreen.
inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs action on the modal dialog of type Dialog that the next call opens, from inside its
// event loop. Returns a flag that tells afterwards whether such a dialog was open.
template <typename Dialog>
std::shared_ptr<bool> OnNextModal(std::function<void(Dialog&)> action) {
    auto opened = std::make_shared<bool>(false);
    QTimer::singleShot(0, [opened, action] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            *opened = true;
            action(*dialog);
        }
    });
    return opened;
}

}  // namespace qvs::test
