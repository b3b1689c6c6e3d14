#include "ui/module_add_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>

#include "device/module_profile.h"
#include "settings/value_texts.h"
#include "ui/widget_helpers.h"

namespace qvs {

TFormAddModule::TFormAddModule(QWidget* parent) : QDialog(parent) {
    setObjectName("FormAddModule");
    setWindowTitle(tr("Dodaj modul"));
    auto* form = new QFormLayout(this);
    SEAddress = Named(new QSpinBox(this), "SEAddress");
    SEAddress->setRange(1, 255);
    SEAddress->setValue(2);
    form->addRow(tr("Adresa"), SEAddress);
    CBType = Named(new QComboBox(this), "CBType");
    for (int type = FirstModuleType; type <= LastModuleType; ++type)
        CBType->addItem(Q(DeviceTypeName(type)), type);
    CBType->setCurrentIndex(CBType->findData(ModuleTypeExt));
    form->addRow(tr("Tip"), CBType);
    CBAddOn = Named(new QComboBox(this), "CBAddOn");
    // The same choices, in the same words, as the configuration dialog.
    CBAddOn->addItems({tr("ništa"), tr("emc"), tr("temp drveta")});
    form->addRow(tr("Dodaci"), CBAddOn);
    // The same button words as the window's other dialogs, not Qt's own.
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("prihvati"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(tr("odbaci"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    connect(CBType, &QComboBox::currentIndexChanged, this, &TFormAddModule::TypeChanged);
    TypeChanged();
}

void TFormAddModule::TypeChanged() {
    // Only the type with add-ons offers a choice; the others have none.
    const bool addOns = ProfileOf(CBType->currentData().toInt()).AddOns;
    if (!addOns) CBAddOn->setCurrentIndex(AddOnNone);
    CBAddOn->setEnabled(addOns);
}

std::optional<TModuleSpec> TFormAddModule::Run() {
    if (exec() != QDialog::Accepted) return std::nullopt;
    return TModuleSpec{.Address = static_cast<std::uint8_t>(SEAddress->value()),
                       .Type = static_cast<std::uint8_t>(CBType->currentData().toInt()),
                       .AddOn = static_cast<std::uint8_t>(CBAddOn->currentIndex())};
}

}  // namespace qvs
