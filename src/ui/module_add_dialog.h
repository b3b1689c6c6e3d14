#pragma once

#include <QDialog>
#include <optional>

#include "app/session.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace qvs {

// Asks the address, type and add-on of a module to add. The address is free text checked on
// accepting: a spin box would put back its last value in place of a cleared or mistyped field.
class TFormAddModule : public QDialog {
    Q_OBJECT
public:
    // Proposes the first free address; refuses one that a module of the session already answers on.
    explicit TFormAddModule(const TSession& session, QWidget* parent = nullptr);

    // Modal; nullopt when cancelled.
    std::optional<TModuleSpec> Run();

    // Accepts when the address is a free one in range, else says why and stays open.
    void accept() override;

    QLineEdit* EAddress;
    QComboBox* CBType;
    QComboBox* CBAddOn;
    // Why the address was refused; hidden while there is nothing to say.
    QLabel* LError;

private:
    void TypeChanged();
    // The reason the address field cannot be taken; empty when it can.
    QString AddressRefusal(int& address) const;

    const TSession& session_;
    int address_ = 0;
};

}  // namespace qvs
