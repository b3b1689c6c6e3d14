#pragma once

// Small widget operations more than one window needs.

class QButtonGroup;
class QLabel;

namespace qvs {

// Checks item index, or none when the index is not one of the group's items.
void SelectItem(QButtonGroup* group, int index);

// Sets label's font to the largest pixel size up to maxPixelSize at which its text fits its width.
void FitFontToWidth(QLabel* label, int maxPixelSize);

}  // namespace qvs
