/*
 * Builds a modal dialog that collects a new module's address, type and add-on, and checks the
 * address only when the user accepts. The constructor proposes the session's first free address,
 * fills the type list and wires type changes to TypeChanged, which enables the add-on list only
 * for types whose profile has add-ons. accept asks AddressRefusal for a reason: an empty reason
 * stores the address and closes the dialog, and any other reason is shown in the red label while
 * the field is reselected. Run reads the stored address and the two lists' current choices once
 * exec returns Accepted.
 */
#include "ui/module_add_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "device/module_profile.h"
#include "settings/value_texts.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

// The address range that AddressRefusal checks and quotes in its messages.
constexpr int LowestAddress = 1;
constexpr int HighestAddress = 255;

}  // namespace

TFormAddModule::TFormAddModule(const TSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
    setObjectName("FormAddModule");
    setWindowTitle(tr("Dodaj modul"));
    auto* form = new QFormLayout(this);
    EAddress = Named(new QLineEdit(this), "EAddress");
    const int proposed = session_.FirstFreeAddress();
    // A FirstFreeAddress of 0 leaves the field empty, so the user must type an address.
    if (proposed != 0) EAddress->setText(QString::number(proposed));
    EAddress->setPlaceholderText(tr("1 do 255"));
    form->addRow(tr("Adresa"), EAddress);
    CBType = Named(new QComboBox(this), "CBType");
    // Each entry's data is its type number, and TypeChanged and Run read the type from that data
    // rather than from the row.
    for (int type = FirstModuleType; type <= LastModuleType; ++type)
        CBType->addItem(Q(DeviceTypeName(type)), type);
    CBType->setCurrentIndex(CBType->findData(ModuleTypeExt));
    form->addRow(tr("Tip"), CBType);
    // The row index of this list is the add-on code that Run passes on, so the order of the
    // entries is the order of the codes.
    CBAddOn = Named(new QComboBox(this), "CBAddOn");
    // The same choices, in the same words, as the configuration dialog.
    CBAddOn->addItems({tr("ništa"), tr("emc"), tr("temp drveta")});
    form->addRow(tr("Dodaci"), CBAddOn);
    LError = Named(new QLabel(this), "LError");
    LError->setWordWrap(true);
    LError->setStyleSheet("color: #b00000");
    // Hidden until accept finds a refusal; editing the address hides it again through the
    // textEdited connection below.
    LError->hide();
    form->addRow(LError);
    // The same button words as the window's other dialogs, not Qt's own.
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("prihvati"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(tr("odbaci"), QDialogButtonBox::RejectRole);
    // accepted goes to the overridden accept, so a refused address keeps the dialog open, while
    // rejected goes straight to QDialog::reject.
    connect(buttons, &QDialogButtonBox::accepted, this, &TFormAddModule::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    connect(CBType, &QComboBox::currentIndexChanged, this, &TFormAddModule::TypeChanged);
    connect(EAddress, &QLineEdit::textEdited, LError, &QLabel::hide);
    // Called once so the add-on list starts enabled or disabled to match the initial type.
    TypeChanged();
}

void TFormAddModule::TypeChanged() {
    // Only the type with add-ons offers a choice; the others have none.
    const bool addOns = ProfileOf(CBType->currentData().toInt()).AddOns;
    // Resetting to AddOnNone keeps a type without add-ons from carrying one left over from an
    // earlier type.
    if (!addOns) CBAddOn->setCurrentIndex(AddOnNone);
    CBAddOn->setEnabled(addOns);
}

// Checks in order: empty, not a number, out of range, already answered. address is written as soon
// as the text parses, even when a later check refuses it, and accept uses it only when the
// returned text is empty.
QString TFormAddModule::AddressRefusal(int& address) const {
    const QString text = EAddress->text().trimmed();
    if (text.isEmpty())
        return tr("Upišite adresu modula, broj od %1 do %2.").arg(LowestAddress).arg(HighestAddress);
    bool number = false;
    // Base 10, so "0x10" is refused rather than read as 16.
    address = text.toInt(&number, 10);
    // toInt takes a sign; an address has none.
    if (!number || !text.front().isDigit())
        return tr("\"%1\" nije broj: adresa je ceo broj od %2 do %3.")
            .arg(text)
            .arg(LowestAddress)
            .arg(HighestAddress);
    // For example, "0" and "300" both parse but are refused here.
    if (address < LowestAddress || address > HighestAddress)
        return tr("Adresa %1 je van opsega: adresa je od %2 do %3.")
            .arg(text)
            .arg(LowestAddress)
            .arg(HighestAddress);
    // The number of the module already answering on this address, or 0 when the address is free.
    const int owner = session_.AddressOwner(address);
    if (owner == 0) return {};
    int ownerAddress = 0;
    // Looks up the owner's own address; if its number is not in the list, ownerAddress stays 0.
    for (const TModuleInfo& module : session_.ModuleList()) {
        if (module.Number == owner) ownerAddress = module.Address;
    }
    // The same address is a plain clash; otherwise the mask maps two addresses to one byte, e.g.
    // with mask 0x80 both 5 and 133 give 0x85.
    if (ownerAddress == address) return tr("Na adresi %1 već odgovara drugi modul.").arg(address);
    // The mask makes two addresses one byte on the line; the traffic window shows that byte.
    return tr("Adresa %1 sa maskom daje bajt 0x%2, na kome već odgovara modul na adresi %3.")
        .arg(address)
        .arg(QString::number(address | session_.AddressMask(), 16).toUpper().rightJustified(2, '0'))
        .arg(ownerAddress);
}

void TFormAddModule::accept() {
    int address = 0;
    const QString refusal = AddressRefusal(address);
    if (refusal.isEmpty()) {
        // Kept for Run, which reads it after exec returns.
        address_ = address;
        QDialog::accept();
        return;
    }
    LError->setText(refusal);
    LError->show();
    // A wrapped text needs the height its width gives it: the dialog grows until every line shows,
    // whatever the font and the screen's scale.
    layout()->activate();
    // After the first activate the label has its final width, and heightForWidth of that width
    // gives the height its wrapped text needs.
    LError->setMinimumHeight(LError->heightForWidth(LError->width()));
    layout()->activate();
    // Only grows the dialog and never shrinks it below its current height.
    resize(width(), std::max(height(), layout()->totalMinimumSize().height()));
    EAddress->setFocus();
    // Selecting the refused text lets the next keystroke replace it.
    EAddress->selectAll();
}

std::optional<TModuleSpec> TFormAddModule::Run() {
    // Any result other than accepting, including the title-bar close, gives nullopt.
    if (exec() != QDialog::Accepted) return std::nullopt;
    // The address is 1..255 once AddressRefusal accepts it, and the add-on index is 0..2, so each
    // fits in a byte.
    return TModuleSpec{.Address = static_cast<std::uint8_t>(address_),
                       .Type = static_cast<std::uint8_t>(CBType->currentData().toInt()),
                       .AddOn = static_cast<std::uint8_t>(CBAddOn->currentIndex())};
}

}  // namespace qvs
