#include "ui/widget_helpers.h"

#include <QAbstractButton>
#include <QButtonGroup>

namespace qvs {

void SelectItem(QButtonGroup* group, int index) {
    if (QAbstractButton* item = group->button(index)) {
        item->setChecked(true);
    } else if (QAbstractButton* checked = group->checkedButton()) {
        // An exclusive group keeps one item checked; unchecking the last needs the rule off.
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
    }
}

}  // namespace qvs
