#include "ui/ui_main.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QStringList>
#include <cstdio>
#include <string>
#include <vector>

#include "app/headless.h"
#include "app/pcap_capture.h"
#include "app/window_language.h"
#include "ui/about_box.h"
#include "ui/app_text.h"
#include "ui/communications_dialog.h"
#include "ui/edit_dialog.h"
#include "ui/faults_window.h"
#include "ui/kiln_run_menu.h"
#include "ui/konfig_dialog.h"
#include "ui/main_window.h"
#include "ui/notes_window.h"
#include "ui/rf_data_window.h"
#include "ui/widget_helpers.h"
#include "ui/window_language.h"

namespace qvs {

TChildWindows CreateChildWindows(TFormQVS& form) {
    TChildWindows windows;
    windows.About = new TFormAbout(&form);
    windows.Communications =
        new TFormCommunications(&form, &form.Session().CommSettings(), &form.Session().CommPanels());
    windows.Konfig = new TFormKonfig(&form);
    windows.Edit = new TFormEdit(&form);
    windows.RFData = new TFRFData(&form);
    windows.Napomene = new TFNapomene(&form);
    windows.Faults = new TFormFaults(&form);
    form.SetWindows(windows);
    return windows;
}

int RunWithWindow(int argc, char** argv, const TStartPlan& plan, TRun& run, const TRunExtra& extra) {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    // Ties the windows to the installed desktop entry and its icon (taskbars, Wayland compositors).
    QGuiApplication::setDesktopFileName(QStringLiteral("qvs-sim"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("qvs-sim")));
    // The main window alone decides when the program ends, whatever else is still open.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt has taken its own options ("-platform X", "-style X", ...) out of the command line by now:
    // the start-up reads only the parameters left.
    std::vector<std::string> args;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(arguments[i].toStdString());
    TCommandLine commandLine = plan.Options;
    commandLine.StartArgs = ParseCommandLine(args).StartArgs;
    // Before the first window is made: every window takes its texts when it is built.
    if (!InstallWindowLanguage(
            ChosenWindowLanguage(commandLine.Language, StoredWindowLanguage(commandLine.StartArgs)))) {
        std::fprintf(stderr, "qvs-sim: the English texts cannot be loaded; the window shows its own\n");
    }

    TFormQVS formQVS(run);
    formQVS.SetTraceOptions(commandLine.Trace, commandLine.TraceFile);
    std::string captureError;
    if (!commandLine.PcapFile.empty()) {
        try {
            formQVS.Traffic().AddListener(OpenPcapCapture(commandLine.PcapFile));
        } catch (const std::exception& error) {
            captureError = error.what();
        }
    }
    CreateChildWindows(formQVS);
    QObject::connect(&formQVS, &TFormQVS::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    TSessionOptions options;
    options.Faults = commandLine.Faults;
    std::string extraError;
    if (extra) {
        options.BeforeConnect = [&](TSession& session) { extraError = extra(session, formQVS.Traffic()).Message; };
    }
    options.ExtraModules = commandLine.Modules;
    const bool started = formQVS.FormCreate(commandLine.StartArgs, options);
    formQVS.show();
    if (!extraError.empty()) {
        QMessageBox::warning(&formQVS, formQVS.windowTitle(), ShownText(extraError));
    }
    if (!captureError.empty()) {
        QMessageBox::warning(&formQVS, formQVS.windowTitle(), ShownText(captureError));
    }
    // --run: the file's errors show in the window's error box like those of a run opened from the menu.
    if (started && !commandLine.RunFile.empty()) {
        formQVS.KilnRunMenu().OpenAndPlay(Q(commandLine.RunFile), commandLine.Speed);
    }
    // An error box of a failed start-up was opened before the window existed on screen.
    if (!started && formQVS.ErrorBox()) formQVS.ErrorBox()->raise();
    const int code = app.exec();
    // A run whose start-up failed did nothing the user asked for, whatever closed it.
    return started ? code : ExitFailure;
}

}  // namespace qvs
