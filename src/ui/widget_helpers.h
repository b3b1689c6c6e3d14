#pragma once

// Small widget and text operations more than one window needs.

#include <QString>
#include <string>
#include <string_view>

class QButtonGroup;
class QLabel;

namespace qvs {

// Texts from the layers below are UTF-8.
inline QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string S(const QString& text) { return text.toStdString(); }

// Gives a new widget its object name (what tests and style sheets find it by) in the expression
// that creates it.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// path with ".extension" added when its file name has no extension of its own (a save dialog
// hands back what the user typed).
QString WithExtension(const QString& path, const QString& extension);

// An error box's text as a sentence: messages from below may begin with a lower-case word.
QString AsSentence(QString text);

// Checks item index, or none when the index is not one of the group's items.
void SelectItem(QButtonGroup* group, int index);

// Sets label's font to the largest pixel size up to maxPixelSize at which its text fits its width.
void FitFontToWidth(QLabel* label, int maxPixelSize);

}  // namespace qvs
