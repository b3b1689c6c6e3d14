#include "ui/konfig_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <string>

#include "app/run_log.h"
#include "device/device_memory.h"
#include "device/rf_texts.h"
#include "device/value_publishing.h"
#include "ui/rf_data_window.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

constexpr int TypeIndexExt = ModuleTypeExt - 1;
constexpr int TypeIndexRF = ModuleTypeRF - 1;

QGroupBox* RadioGroup(const QString& caption, const QStringList& items, QButtonGroup*& group,
                      const char* name, QWidget* parent) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    group = new QButtonGroup(box);
    auto* column = new QVBoxLayout(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], box);
        item->setObjectName(QString("%1_%2").arg(name).arg(i));
        group->addButton(item, i);
        column->addWidget(item);
    }
    column->addStretch();
    return box;
}

}  // namespace

TFormKonfig::TFormKonfig(QWidget* parent, TConfig* config) : QDialog(parent), FConfig(config) {
    setObjectName("FormKonfig");
    setWindowTitle(tr("Konfiguracija"));

    RGTip = RadioGroup(tr("Tip QVS-a"), {"1", "2", "3", "4", "5", "RF"}, RGTipGroup, "RGTip", this);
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

    connect(RGTipGroup, &QButtonGroup::idClicked, this, [this](int) { RGTipClick(); });
}

int TFormKonfig::TypeIndex() const { return RGTipGroup->checkedId(); }
int TFormKonfig::AddOnIndex() const { return RGDodaciGroup->checkedId(); }

void TFormKonfig::Run(const QPoint& topLeft) {
    move(topLeft);
    FWoodType = GetWoodType();
    exec();  // every way of closing accepts
    ApplyConfiguration();
}

void TFormKonfig::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

void TFormKonfig::FormShow() {
    SelectItem(RGTipGroup, FConfig->TipQVS - 1);
    SelectItem(RGDodaciGroup, FConfig->Dodaci);
    CBTipDrva->setCurrentIndex(FWoodType < CBTipDrva->count() ? FWoodType : -1);
    RGTipClick();
}

void TFormKonfig::RGTipClick() {
    const int type = TypeIndex();
    RGDodaci->setVisible(type == TypeIndexExt);
    CBTipDrva->setVisible(type == TypeIndexRF);
}

void TFormKonfig::FormClose() {
    // Lists that opened without a selection (a number no item stands for) keep the stored number.
    if (CBTipDrva->currentIndex() >= 0) FWoodType = static_cast<std::uint8_t>(CBTipDrva->currentIndex());
    if (TypeIndex() >= 0) FConfig->TipQVS = static_cast<std::uint8_t>(TypeIndex() + 1);
    if (AddOnIndex() >= 0) FConfig->Dodaci = static_cast<std::uint8_t>(AddOnIndex());
}

void TFormKonfig::done(int) {
    FormClose();
    QDialog::done(QDialog::Accepted);
}

void TFormKonfig::reject() { accept(); }

void TFormKonfig::ApplyConfiguration() {
    const int type = FConfig->TipQVS;
    InitDevice(FConfig->TipQVS);
    const TModuleProfile& profile = ProfileOf(type);
    CommSetup.Address = profile.ConfigAddress;
    emit WoodTempsVisibleChanged(profile.AddOns && FConfig->Dodaci == AddOnWoodTemp);
    if (profile.RF) {
        RestoreRFSerials();
        emit RFDataMenuChanged(true, FRFWindow && FRFWindow->isVisible());
        SetWoodType(FWoodType);
        if (FRFWindow) FRFWindow->StartRFTimer();
    } else {
        emit RFDataMenuChanged(false, false);
        if (FRFWindow) {
            FRFWindow->hide();
            FRFWindow->StopRFTimer();
        }
    }
    RunLog.AddLogLine("QVS: " + std::to_string(type));
    emit ConfigurationApplied();
}

}  // namespace qvs
