/*
 * Lays out a row of checkable module buttons followed by add and remove buttons, with a hidden
 * drop-down list that can stand in for the module buttons. SetModules rebuilds the buttons and the
 * list from a module vector, greys out modules that are not running, then calls Select and Refit.
 * Refit measures the width each labelling needs and picks full labels, address-only labels or the
 * drop-down list, and resizeEvent runs it again on every resize. A button click and a list choice
 * both emit ModuleChosen with the module number, which is both the button-group id and the list
 * item's data.
 */
#include "ui/module_bar.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "device/module_profile.h"
#include "settings/value_texts.h"
#include "ui/widget_helpers.h"

namespace qvs {

namespace {

// Gap between widgets in the row; Refit also counts it once per module button and for the two
// fixed buttons.
constexpr int Spacing = 4;
// Room left and right of a button's text beyond the style's own frame.
constexpr int TextRoom = 10;

}  // namespace

TModuleBar::TModuleBar(QWidget* parent) : QWidget(parent) {
    setObjectName("ModuleBar");
    auto* layout = new QHBoxLayout(this);
    // Vertical margins only, so the buttons reach both ends of the row.
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(Spacing);
    CBModules = Named(new QComboBox(this), "CBModules");
    CBModules->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    CBModules->hide();
    layout->addWidget(CBModules);
    // SetModules inserts module buttons from position 0, so this stretch always sits after them
    // and pushes + and − to the right end.
    layout->addStretch();
    Buttons = new QButtonGroup(this);
    // Exclusive, so checking one module button unchecks the one before.
    Buttons->setExclusive(true);
    connect(Buttons, &QButtonGroup::idClicked, this, &TModuleBar::ModuleChosen);
    // activated fires only on a user choice; programmatic changes in Select and SetModules emit
    // nothing here.
    connect(CBModules, &QComboBox::activated, this,
            [this](int index) { emit ModuleChosen(CBModules->itemData(index).toInt()); });
    BAdd = Named(new QPushButton("+", this), "BAddModule");
    BAdd->setToolTip(tr("Dodaj modul"));
    BRemove = Named(new QPushButton(QString::fromUtf8("\u2212"), this), "BRemoveModule");
    BRemove->setToolTip(tr("Ukloni izabrani modul"));
    for (QPushButton* button : {BAdd, BRemove}) {
        // Square buttons: the width equals the bar's Height.
        button->setFixedWidth(Height);
        layout->addWidget(button);
    }
}

QString TModuleBar::FullLabel(const TModuleInfo& module) {
    return QString("%1 · %2").arg(module.Address).arg(Q(DeviceTypeName(module.Type)));
}

QString TModuleBar::ToolTip(const TModuleInfo& module, std::uint8_t mask) {
    const QStringList addOns = {tr("ništa"), tr("emc"), tr("temp drveta")};
    // "nema" when the type has no add-ons; otherwise the add-on's name, or its raw number when the
    // index is past the three names.
    const QString addOn = !ProfileOf(module.Type).AddOns ? tr("nema")
                          : module.AddOn < addOns.size() ? addOns[module.AddOn]
                                                         : QString::number(module.AddOn);
    QStringList lines = {
        tr("Modul %1").arg(module.Number),
        tr("Adresa: %1 (0x%2 na liniji)")
            .arg(module.Address)
            .arg(QString::number((module.Address | mask) & 0xFF, 16).toUpper().rightJustified(2, '0')),
        tr("Tip: %1").arg(Q(DeviceTypeName(module.Type))),
        tr("Dodatak: %1").arg(addOn),
        module.Running ? tr("Stanje: radi") : tr("Stanje: ne radi, na istom bajtu već odgovara drugi modul"),
    };
    if (!module.Saved) lines << tr("Samo za ovo pokretanje: ne čuva se u podešavanjima");
    return lines.join('\n');
}

void TModuleBar::SetModules(const std::vector<TModuleInfo>& modules, int selected, std::uint8_t mask) {
    modules_ = modules;
    // Each old button leaves the group before deletion, so no id points at a deleted button.
    for (QAbstractButton* button : Buttons->buttons()) {
        Buttons->removeButton(button);
        delete button;
    }
    // Held to the end of the method, so refilling the list and Select's reselection emit nothing
    // from it.
    const QSignalBlocker blocker(CBModules);
    CBModules->clear();
    auto* row = static_cast<QHBoxLayout*>(layout());
    int position = 0;
    for (const TModuleInfo& module : modules) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString("BModule%1").arg(module.Number));
        button->setCheckable(true);
        button->setToolTip(ToolTip(module, mask));
        CBModules->addItem(FullLabel(module), module.Number);
        // The list entry gets the same tooltip as its button.
        CBModules->setItemData(CBModules->count() - 1, button->toolTip(), Qt::ToolTipRole);
        if (!module.Running) {
            // Kept selectable, so the user can change its configuration or remove it.
            button->setStyleSheet("color: palette(mid); font-style: italic;");
            CBModules->setItemData(CBModules->count() - 1, palette().color(QPalette::Mid),
                                   Qt::ForegroundRole);
        }
        Buttons->addButton(button, module.Number);
        // position starts at 0, so buttons land in list order ahead of the stretch and the + and −
        // buttons.
        row->insertWidget(position++, button);
    }
    // Select checks the chosen button, then Refit labels and sizes the new buttons from modules_,
    // set at the top.
    Select(selected);
    Refit();
}

void TModuleBar::Select(int number) {
    // A number with no button checks nothing, while findData returns -1 and the list is cleared.
    if (QAbstractButton* button = Buttons->button(number)) button->setChecked(true);
    const QSignalBlocker blocker(CBModules);
    CBModules->setCurrentIndex(CBModules->findData(number));
    // Module number 1 cannot be removed, so the remove button is disabled while it is selected.
    BRemove->setEnabled(number != 1);
}

int TModuleBar::ButtonWidth(const QString& text) const {
    // The style's frame and margins around a button's contents, measured on a probe rectangle.
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = QRect(0, 0, 100, Height);
    // frame is the probe width minus the contents width; e.g. contents 84 of 100 gives 16, so a 30
    // px text needs 30 + 16 + 20 = 66 px.
    const int frame = 100 - style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
    // Never narrower than Height, so a one-digit label keeps a square button.
    return std::max(Height, fontMetrics().horizontalAdvance(text) + frame + 2 * TextRoom);
}

void TModuleBar::Refit() {
    // Room taken by the + and − buttons and their spacing.
    const int controls = BAdd->width() + BRemove->width() + 2 * Spacing;
    auto total = [this, controls](bool full) {
        int sum = controls;
        for (const TModuleInfo& module : modules_)
            sum += ButtonWidth(full ? FullLabel(module) : QString::number(module.Address)) + Spacing;
        return sum;
    };
    // The first fit wins: full labels if their total fits the bar's width, else address labels,
    // else the drop-down list.
    fit_ = total(true) <= width() ? TFit::Full : total(false) <= width() ? TFit::Short : TFit::DropDown;
    for (const TModuleInfo& module : modules_) {
        QAbstractButton* button = Buttons->button(module.Number);
        if (button == nullptr) continue;
        // In DropDown mode the hidden buttons still get the short text and its width.
        const QString text = fit_ == TFit::Full ? FullLabel(module) : QString::number(module.Address);
        button->setText(text);
        button->setFixedWidth(ButtonWidth(text));
        button->setVisible(fit_ != TFit::DropDown);
    }
    CBModules->setVisible(fit_ == TFit::DropDown);
}

void TModuleBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Re-choosing the fit on each resize changes the labels as the row narrows or widens.
    Refit();
}

}  // namespace qvs
