#pragma once

// Small widget operations more than one window needs.

class QButtonGroup;

namespace qvs {

// Checks item index, or none when the index is not one of the group's items.
void SelectItem(QButtonGroup* group, int index);

}  // namespace qvs
