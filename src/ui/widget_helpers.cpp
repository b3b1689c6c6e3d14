/*
 * Implements small shared helpers: adding a missing file extension, checking or clearing a button
 * group's item, shrinking a label's font until its text fits, and capitalising a message's first
 * letter.
 */
#include "ui/widget_helpers.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>

namespace qvs {

QString WithExtension(const QString& path, const QString& extension) {
    // "out" becomes "out.csv", while "out.txt" and an empty path come back unchanged.
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + '.' + extension;
}

void SelectItem(QButtonGroup* group, int index) {
    // An index with no button clears the check instead.
    if (QAbstractButton* item = group->button(index)) {
        item->setChecked(true);
    } else if (QAbstractButton* checked = group->checkedButton()) {
        // An exclusive group keeps one item checked; unchecking the last needs the rule off.
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
    }
}

void FitFontToWidth(QLabel* label, int maxPixelSize) {
    constexpr int SmallestPixelSize = 6;
    QFont font = label->font();
    const int room = label->contentsRect().width();
    int size = maxPixelSize;
    // The loop never goes below 6 pixels, and a text too wide even at 6 is left at that size.
    for (; size > SmallestPixelSize; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(label->text()) <= room) break;
    }
    font.setPixelSize(size);
    // setFont is called only when the font changes, which avoids a needless relayout.
    if (font != label->font()) label->setFont(font);
}

QString AsSentence(QString text) {
    if (!text.isEmpty() && text.front().isLower()) text.front() = text.front().toUpper();
    return text;
}

}  // namespace qvs
