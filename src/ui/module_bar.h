#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "app/session.h"

class QButtonGroup;
class QComboBox;
class QPushButton;

namespace qvs {

// The row above the panels that picks the module they show: one button per module named by its
// bus address, then "+" and "−". Where the buttons would not fit whole they drop their type names,
// and where even the addresses would not, a drop-down list takes their place: no label is ever cut.
class TModuleBar : public QWidget {
    Q_OBJECT
public:
    enum class TFit { Full, Short, DropDown };

    static constexpr int Height = 28;

    explicit TModuleBar(QWidget* parent = nullptr);

    // One entry per module in the list's order; mask makes the address byte the line and the
    // traffic window show.
    void SetModules(const std::vector<TModuleInfo>& modules, int selected, std::uint8_t mask);
    void Select(int number);
    TFit Fit() const { return fit_; }

    // A module's name on its button and in the drop-down list.
    static QString FullLabel(const TModuleInfo& module);
    static QString ToolTip(const TModuleInfo& module, std::uint8_t mask);

    // Ids are the module numbers. Hidden while the drop-down list stands in for them.
    QButtonGroup* Buttons;
    QComboBox* CBModules;
    QPushButton* BAdd;
    QPushButton* BRemove;

signals:
    void ModuleChosen(int number);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Refit();
    int ButtonWidth(const QString& text) const;

    std::vector<TModuleInfo> modules_;
    TFit fit_ = TFit::Full;
};

}  // namespace qvs
