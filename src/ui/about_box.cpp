/*
 * Builds the about window as five centred, fixed-height labels stacked with no margins. Their
 * texts are filled from the version information on every show, so the captions set in the
 * constructor appear only until the first show. ShowCentredOn centres the window on its owner only
 * when it was hidden, then raises and activates it.
 */
#include "ui/about_box.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/version_info.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

constexpr int LabelHeight = 15;

QLabel* AddLabel(QWidget* parent, QVBoxLayout* layout, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(LabelHeight);
    layout->addWidget(label);
    return label;
}

QString Version(const char* key) { return Q(GetVersionValue(key)); }

}  // namespace

// Qt::Window makes it a separate top-level window even though it has a parent.
TFormAbout::TFormAbout(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName("FormAbout");
    setWindowTitle(tr("O programu"));
    resize(235, 75);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    LabelName = AddLabel(this, layout, "LabelName", tr("Naziv"));
    LabelVerzija = AddLabel(this, layout, "LabelVerzija", tr("verzija"));
    LabelProizvodjac = AddLabel(this, layout, "LabelProizvodjac", tr("Proizvođač"));
    LabelAutorskoPravo = AddLabel(this, layout, "LabelAutorskoPravo", tr("Autorsko pravo"));
    LabelZastitniZnak = AddLabel(this, layout, "LabelZastitniZnak", tr("Zaštitini znak"));
    layout->addStretch();
}

// A window that is already visible keeps its place and is only raised and activated.
void TFormAbout::ShowCentredOn(const QWidget* owner) {
    const bool wasVisible = isVisible();
    show();
    // Placed once shown, so that the frame is part of the centring.
    if (!wasVisible && owner) {
        QRect frame = frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    }
    raise();
    activateWindow();
}

// Texts are read again on each show, before the base class handles the event.
void TFormAbout::showEvent(QShowEvent* event) {
    LabelName->setText(Version("FileDescription"));
    LabelVerzija->setText(tr("Verzija: %1").arg(Version("FileVersion")));
    LabelProizvodjac->setText(Version("CompanyName"));
    // A build without a web address leaves the line out rather than show a stand-in.
    LabelAutorskoPravo->setText(Q(WebAddress()));
    LabelAutorskoPravo->setVisible(!WebAddress().empty());
    LabelZastitniZnak->setText(Version("LegalTrademarks"));
    QWidget::showEvent(event);
}

}  // namespace qvs
