#pragma once

// Messages made from templates ("Port %1: ..." with the parts filled in), recognised again and
// worded anew: the English of the command line and the window's language both start from the texts
// the layers below make.

#include <QRegularExpression>
#include <QString>
#include <functional>
#include <vector>

namespace qvs {

class TMessageTemplates {
public:
    // made: the templates as the layers below fill them in; %1, %2, ... stand for the parts.
    explicit TMessageTemplates(const std::vector<const char*>& made);

    // text worded by wording(i) for the first template i that it matches, each part worded anew in
    // the same way (a fault's stage, a rule's complaint) or kept where no template matches it (a
    // path, a number). A text no template matches comes back as it is.
    QString Reworded(const QString& text, const std::function<QString(std::size_t)>& wording) const;

private:
    QString Reworded(const QString& text, const std::function<QString(std::size_t)>& wording,
                     int depth) const;

    std::vector<QRegularExpression> patterns_;
};

}  // namespace qvs
