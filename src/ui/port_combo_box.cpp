/*
 * Provides a delegate that paints port list entries, with a parallel vector of state strings
 * choosing each entry's look, and a combo box that runs a callback just before its popup opens.
 * The callback runs before the base showPopup, so it can refill the list and its states before
 * they are drawn.
 */
#include "ui/port_combo_box.h"

#include <QPainter>
#include <QStyle>
#include <utility>

namespace qvs {

TPortItemDelegate::TPortItemDelegate(const std::vector<std::string>* states, QObject* parent)
    : QStyledItemDelegate(parent), states_(states) {}

void TPortItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const int row = index.row();
    // A row with no matching state is not painted at all.
    if (row < 0 || static_cast<std::size_t>(row) >= states_->size()) return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    // The style draws the background and the selection panel; without a style only the text is
    // drawn.
    if (style) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    const std::string& state = (*states_)[row];
    QFont font = opt.font;
    // Only these two states get italic struck-out type; any other state uses the normal font.
    if (state == "used" || state == "disabled") {
        font.setItalic(true);
        font.setStrikeOut(true);
    }
    painter->save();
    painter->setFont(font);
    painter->setPen(
        opt.palette.color((opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    // Inset 2 px from the left edge and centred vertically.
    painter->drawText(opt.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

TPortComboBox::TPortComboBox(std::function<void()> onDropDown, QWidget* parent)
    : QComboBox(parent), onDropDown_(std::move(onDropDown)) {}

void TPortComboBox::showPopup() {
    if (onDropDown_) onDropDown_();
    QComboBox::showPopup();
}

}  // namespace qvs
