#pragma once

#include <QDialog>
#include <optional>

#include "app/session.h"

class QComboBox;
class QSpinBox;

namespace qvs {

// Asks the address, type and add-on of a module to add; the session checks the choice.
class TFormAddModule : public QDialog {
    Q_OBJECT
public:
    explicit TFormAddModule(QWidget* parent = nullptr);

    // Modal; nullopt when cancelled.
    std::optional<TModuleSpec> Run();

    QSpinBox* SEAddress;
    QComboBox* CBType;
    QComboBox* CBAddOn;

private:
    void TypeChanged();
};

}  // namespace qvs
