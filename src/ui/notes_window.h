#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QAction;
class QPlainTextEdit;

namespace qvs {

// "Napomene": the read-me of the working folder, shown and edited beside the main window.
// The file is reloaded at every opening and written back on close only when it exists and
// was edited; it is never created. File errors are swallowed: the notes are a convenience.
class TFNapomene : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* BuiltInText = "\nPlomvera";

    explicit TFNapomene(QWidget* parent = nullptr);

    void SetFileName(const QString& fileName) { FFileName = fileName; }
    QString FileName() const { return FFileName; }
    bool Modified() const { return FModified; }

    // Loads the file when it exists and shows the window; menuItem (may be null) gets its
    // check mark cleared when the window closes.
    void FormShow(QAction* menuItem);

    QPlainTextEdit* MemoNapomene;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormClose();

    QString FFileName;
    bool FModified = false;
    QPointer<QAction> FMenuItem;
};

// The lines of a text file as a notes editor holds them: CR LF, LF or CR end a line, and a
// break at the very end does not start another line.
QStringList SplitTextLines(const QString& text);

}  // namespace qvs
