/*
 * Keeps a stay-on-top notes window tied to a text file: FormShow loads the file when it exists,
 * and closing writes edits back. FModified is set by every text change and cleared after
 * FormShow's load, so only edits made after showing cause a write. Loading and saving both go
 * through SplitTextLines, so the editor holds LF line ends and the disk gets CR LF.
 */
#include "ui/notes_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <string_view>

#include "app/user_text_file.h"

namespace qvs {

QStringList SplitTextLines(const QString& text) {
    // CR LF is listed first so the pair counts as one break, not two.
    static const QRegularExpression lineBreak("\r\n|\n|\r");
    QStringList lines = text.split(lineBreak);
    // Drops only one trailing empty piece: "a\n" gives ["a"], "a\n\n" gives ["a", ""], and ""
    // gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

TFNapomene::TFNapomene(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName("FNapomene");
    setWindowTitle(tr("Napomene"));
    resize(320, 240);

    MemoNapomene = new QPlainTextEdit(this);
    MemoNapomene->setObjectName("MemoNapomene");
    // Shown until FormShow finds a file to load.
    MemoNapomene->setPlainText(BuiltInText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MemoNapomene);

    connect(MemoNapomene, &QPlainTextEdit::textChanged, this, [this] { FModified = true; });
}

void TFNapomene::FormShow(QAction* menuItem) {
    if (QFileInfo(FFileName).isFile()) {
        QFile file(FFileName);
        if (file.open(QIODevice::ReadOnly)) {
            MemoNapomene->setPlainText(SplitTextLines(QString::fromUtf8(file.readAll())).join('\n'));
        }
    }
    // A null menuItem keeps the action given earlier.
    if (menuItem) FMenuItem = menuItem;
    show();
    raise();
    // Loading the file is not an edit.
    FModified = false;
}

void TFNapomene::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TFNapomene::FormClose() {
    if (FModified && QFileInfo(FFileName).isFile()) {
        // Replaced whole, keeping the file's owner and mode; a read-only file stays as it is.
        QByteArray bytes;
        for (const QString& line : SplitTextLines(MemoNapomene->toPlainText())) {
            // Every line, the last one included, ends in CR LF.
            bytes += line.toUtf8() + "\r\n";
        }
        ReplaceUserTextFile(FFileName.toStdString(), std::string_view(bytes.constData(), bytes.size()));
    }
    // QPointer turns null if the action was deleted, so the check skips a deleted action.
    if (FMenuItem) FMenuItem->setChecked(false);
}

}  // namespace qvs
