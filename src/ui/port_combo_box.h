#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>
#include <functional>
#include <string>
#include <vector>

namespace qvs {

// Draws each port in italic struck-out type when it cannot be chosen. states holds one state
// per row ("used" and "disabled" cannot be chosen) and must outlive the delegate.
class TPortItemDelegate : public QStyledItemDelegate {
public:
    TPortItemDelegate(const std::vector<std::string>* states, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    const std::vector<std::string>* states_;
};

// Editable port box whose list is rebuilt each time it drops down.
class TPortComboBox : public QComboBox {
public:
    TPortComboBox(std::function<void()> onDropDown, QWidget* parent);

    void showPopup() override;

private:
    std::function<void()> onDropDown_;
};

}  // namespace qvs
