/*
 * Builds the configuration dialog from a radio group of module types, a radio group of add-ons and
 * a wood-type combo box, and carries one TConfigChoice in FChoice through it. Run loads FChoice,
 * runs the modal loop and returns FChoice. A show from the program calls FormShow, which sets the
 * controls from FChoice. Every close goes through done, which calls FormClose to read the controls
 * back. RGTipClick keeps only the control that belongs to the checked type visible.
 */
#include "ui/konfig_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "device/module_profile.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

// Button ids count from 0 while type numbers count from 1, the same shift FormShow and FormClose
// apply.
constexpr int TypeIndexExt = ModuleTypeExt - 1;
constexpr int TypeIndexRF = ModuleTypeRF - 1;

QGroupBox* RadioGroup(const QString& caption, const QStringList& items, QButtonGroup*& group,
                      const char* name, QWidget* parent) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    // The button ids are the item positions, so checkedId gives the item's index, or -1 with none
    // checked.
    group = new QButtonGroup(box);
    auto* column = new QVBoxLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], box);
        // The buttons are named after the box and their position, so "RGTip" with three items
        // gives "RGTip_0" to "RGTip_2".
        item->setObjectName(QString("%1_%2").arg(name).arg(i));
        group->addButton(item, i);
        column->addWidget(item);
    }
    column->addStretch();
    return box;
}

}  // namespace

TFormKonfig::TFormKonfig(QWidget* parent) : QDialog(parent) {
    setObjectName("FormKonfig");
    setWindowTitle(tr("Konfiguracija"));

    QStringList typeLabels;
    for (int type = FirstModuleType; type <= LastModuleType; ++type) typeLabels << ProfileOf(type).Label;
    RGTip = RadioGroup(tr("Tip QVS-a"), typeLabels, RGTipGroup, "RGTip", this);
    RGDodaci = RadioGroup(tr("Dodaci"), {tr("ništa"), tr("emc"), tr("temp drveta")}, RGDodaciGroup,
                          "RGDodaci", this);
    CBTipDrva = new QComboBox(this);
    CBTipDrva->setObjectName("CBTipDrva");
    CBTipDrva->addItems({tr("EMC"), tr("Tip 1"), tr("Tip 2"), tr("Tip 3"), tr("Tip 4")});
    CBTipDrva->setCurrentIndex(3);

    auto* right = new QVBoxLayout;
    right->addWidget(RGDodaci);
    right->addWidget(CBTipDrva);
    right->addStretch();
    auto* columns = new QHBoxLayout(this);
    columns->addWidget(RGTip);
    columns->addLayout(right);
    // Room for both optional controls, so the dialog keeps its size while they come and go.
    RGDodaci->setMinimumWidth(RGDodaci->sizeHint().width());
    CBTipDrva->setMinimumWidth(RGDodaci->sizeHint().width());
    setFixedSize(sizeHint());

    // idClicked fires only on user clicks, so FormShow calls RGTipClick itself after selecting by
    // code.
    connect(RGTipGroup, &QButtonGroup::idClicked, this, [this](int) { RGTipClick(); });
}

int TFormKonfig::TypeIndex() const { return RGTipGroup->checkedId(); }
int TFormKonfig::AddOnIndex() const { return RGDodaciGroup->checkedId(); }

TConfigChoice TFormKonfig::Run(const QPoint& topLeft, const TConfigChoice& current, const QString& subject) {
    setWindowTitle(subject.isEmpty() ? tr("Konfiguracija") : tr("Konfiguracija") + " \u2013 " + subject);
    move(topLeft);
    FChoice = current;
    exec();  // every way of closing accepts
    return FChoice;
}

void TFormKonfig::showEvent(QShowEvent* event) {
    // Spontaneous shows come from the window system, such as a restore, and must not overwrite
    // what the user has picked since the dialog opened.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

void TFormKonfig::FormShow() {
    SelectItem(RGTipGroup, FChoice.Type - 1);
    SelectItem(RGDodaciGroup, FChoice.AddOn);
    // A stored number past the list, such as 7 with five items, leaves the combo with no
    // selection.
    CBTipDrva->setCurrentIndex(FChoice.WoodType < CBTipDrva->count() ? FChoice.WoodType : -1);
    RGTipClick();
}

// With the Ext type checked the add-on group shows and the wood combo hides; with RF it is the
// other way round; with any other type both hide.
void TFormKonfig::RGTipClick() {
    const int type = TypeIndex();
    RGDodaci->setVisible(type == TypeIndexExt);
    CBTipDrva->setVisible(type == TypeIndexRF);
}

void TFormKonfig::FormClose() {
    // Lists that opened without a selection (a number no item stands for) keep the stored number.
    if (CBTipDrva->currentIndex() >= 0)
        FChoice.WoodType = static_cast<std::uint8_t>(CBTipDrva->currentIndex());
    // With no type checked, TypeIndex is -1 and the stored type stays.
    if (TypeIndex() >= 0) FChoice.Type = static_cast<std::uint8_t>(TypeIndex() + 1);
    if (AddOnIndex() >= 0) FChoice.AddOn = static_cast<std::uint8_t>(AddOnIndex());
}

// The result is ignored: every close, including a rejected one, reads the controls back and
// accepts.
void TFormKonfig::done(int) {
    FormClose();
    QDialog::done(QDialog::Accepted);
}

// Escape and the close button arrive here and end in done like OK.
void TFormKonfig::reject() { accept(); }

}  // namespace qvs
