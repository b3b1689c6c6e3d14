#include "app/stop_request.h"

#include <windows.h>

#include <QWinEventNotifier>

namespace qvs {

namespace {

// The console's handler runs on a thread of its own; it only sets this event, which the event loop watches.
HANDLE stopEvent = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    SetEvent(stopEvent);
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return TRUE;
        default:
            // The console is closing, or the user logging off: Windows ends the process as soon as this
            // returns, so it waits while the event loop saves the settings and the log. The process ends
            // when they are saved, or when Windows' few seconds of grace run out.
            Sleep(INFINITE);
            return TRUE;
    }
}

}  // namespace

bool InstallStopHandlers() {
    if (stopEvent == nullptr) stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (stopEvent == nullptr) return false;
    // Without a console (the window program) there is nothing to handle, which is no failure.
    return SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0 || GetConsoleWindow() == nullptr;
}

std::unique_ptr<QObject> WatchStopRequests(std::function<void()> onStop) {
    auto notifier = std::make_unique<QWinEventNotifier>(stopEvent);
    QObject::connect(notifier.get(), &QWinEventNotifier::activated, notifier.get(),
                     [onStop = std::move(onStop)] { onStop(); });
    return notifier;
}

}  // namespace qvs
