#include "app/message_templates.h"

#include <QStringList>

namespace qvs {

namespace {

// One pass over the template, so that a filled-in part holding "%1" is never filled in again.
QString Fill(const QString& text, const QStringList& parts) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] >= u'1' && text[i + 1] <= u'9') {
            const qsizetype part = text[i + 1].unicode() - u'1';
            if (part < parts.size()) {
                out += parts[part];
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

TMessageTemplates::TMessageTemplates(const std::vector<const char*>& made) {
    const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
    for (const char* source : made) {
        // Each part takes the shortest text that still lets the whole template match.
        QString pattern = QRegularExpression::escape(QString::fromUtf8(source));
        pattern.replace(QStringLiteral("\\%"), QStringLiteral("%"));
        pattern.replace(placeholder, QStringLiteral("(.*?)"));
        patterns_.emplace_back(QStringLiteral("\\A") + pattern + QStringLiteral("\\z"),
                               QRegularExpression::DotMatchesEverythingOption);
    }
}

QString TMessageTemplates::Reworded(const QString& text,
                                    const std::function<QString(std::size_t)>& wording) const {
    return Reworded(text, wording, 0);
}

QString TMessageTemplates::Reworded(const QString& text, const std::function<QString(std::size_t)>& wording,
                                    int depth) const {
    // Parts within parts go no deeper than any message nests them.
    constexpr int MaxDepth = 4;
    if (depth > MaxDepth || text.isEmpty()) return text;
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        const QRegularExpressionMatch match = patterns_[i].match(text);
        if (!match.hasMatch()) continue;
        QStringList parts;
        for (int part = 1; part <= match.lastCapturedIndex(); ++part) {
            parts << Reworded(match.captured(part), wording, depth + 1);
        }
        return Fill(wording(i), parts);
    }
    return text;
}

}  // namespace qvs
