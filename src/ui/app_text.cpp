#include "ui/app_text.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <vector>

namespace qvs {

namespace {

constexpr const char* Context = "qvs::AppText";

// The texts as the layers below make them; %1, %2, ... stand for the parts they fill in, which are
// translated in turn (a fault's stage, a rule's complaint) or shown as they are (paths, numbers).
constexpr const char* Templates[] = {
    // Status strip and kiln run.
    QT_TRANSLATE_NOOP("qvs::AppText", "Konekt"),
    QT_TRANSLATE_NOOP("qvs::AppText", "Diskonekt"),
    QT_TRANSLATE_NOOP("qvs::AppText", "Sušenje %1"),
    QT_TRANSLATE_NOOP("qvs::AppText", "%1 (pauza)"),
    QT_TRANSLATE_NOOP("qvs::AppText", "%1 (stop)"),
    QT_TRANSLATE_NOOP("qvs::AppText", "%1 (kraj)"),
    QT_TRANSLATE_NOOP("qvs::AppText", "Razmena: %1  Odgovoreno: %2  U sekundi: %3  Odbačeno: %4"),
    // Line faults, on the lamps' and the port label's tooltips.
    QT_TRANSLATE_NOOP("qvs::AppText",
                      "Port %1: uređaj ne postoji. Proverite ime porta i da li je adapter priključen.%2"),
    QT_TRANSLATE_NOOP("qvs::AppText",
                      "Port %1: pristup nije dozvoljen. Dodajte korisnika u grupu dialout (sudo usermod -aG "
                      "dialout $USER), pa se odjavite i ponovo prijavite.%2"),
    QT_TRANSLATE_NOOP("qvs::AppText",
                      "Port %1: port drži drugi program%2. Zatvorite taj program ili izaberite drugi port."),
    QT_TRANSLATE_NOOP("qvs::AppText", " (proces %1)"),
    QT_TRANSLATE_NOOP("qvs::AppText",
                      "Port %1: uređaj ne prihvata podešavanja linije. Proverite da li je to serijski port i "
                      "izaberite drugu brzinu, paritet, broj bita podataka ili stop bitova.%2"),
    QT_TRANSLATE_NOOP("qvs::AppText",
                      "Port %1: uređaj je nestao (adapter izvučen?). Priključite ga ponovo; veza se sama "
                      "obnavlja.%2"),
    QT_TRANSLATE_NOOP(
        "qvs::AppText",
        "Port %1: na putanji %2 već postoji datoteka koja nije simbolička veza. Izaberite drugu "
        "putanju ili uklonite datoteku."),
    QT_TRANSLATE_NOOP("qvs::AppText",
                      "Port %1: odgovor nije izašao na liniju u roku za slanje. Proverite adapter i vezu.%2"),
    QT_TRANSLATE_NOOP("qvs::AppText", "Port %1: folder %2 ne postoji. Napravite ga ili izaberite drugu putanju.%3"),
    QT_TRANSLATE_NOOP("qvs::AppText", "Port %1: greška na liniji.%2"),
    QT_TRANSLATE_NOOP("qvs::AppText", " (%1: %2)"),
    QT_TRANSLATE_NOOP("qvs::AppText", "otvaranje"),
    QT_TRANSLATE_NOOP("qvs::AppText", "podešavanje"),
    QT_TRANSLATE_NOOP("qvs::AppText", "prijem"),
    QT_TRANSLATE_NOOP("qvs::AppText", "slanje"),
    // The port list's entry for the built-in virtual port.
    QT_TRANSLATE_NOOP("qvs::AppText", "Virtuelni port (pseudo-terminal)"),
    // The mask fields' captions, also named in their error.
    QT_TRANSLATE_NOOP("qvs::AppText", "Maska"),
    QT_TRANSLATE_NOOP("qvs::AppText", "R maska"),
    // Errors shown in message boxes.
    QT_TRANSLATE_NOOP("qvs::AppText", "Ne mogu da nađem lokaciju foldera Documents !"),
    QT_TRANSLATE_NOOP("qvs::AppText",
                      "Promenljiva HOME nije postavljena, pa nema foldera Documents. Navedite fajl podešavanja "
                      "sa -c ili postavite HOME."),
    QT_TRANSLATE_NOOP("qvs::AppText", "Ne mogu da upišem fajl \"%1\": %2"),
    QT_TRANSLATE_NOOP("qvs::AppText", "Ne mogu da pročitam fajl \"%1\": %2"),
    QT_TRANSLATE_NOOP("qvs::AppText", "Ne mogu da upišem log fajl \"%1\": %2"),
    QT_TRANSLATE_NOOP("qvs::AppText", "Ne mogu da napravim folder \"%1\": %2"),
    QT_TRANSLATE_NOOP("qvs::AppText", "to nije običan fajl"),
    QT_TRANSLATE_NOOP("qvs::AppText", "fajl je veći od %1 MiB"),
    QT_TRANSLATE_NOOP("qvs::AppText", "Komunikaciona nit ne može da se pokrene."),
    QT_TRANSLATE_NOOP("qvs::AppText",
                      "Fajl podešavanja %1 već koristi drugi simulator%2. Zatvorite ga ili pokrenite ovaj sa "
                      "drugim fajlom podešavanja (-c)."),
    QT_TRANSLATE_NOOP("qvs::AppText", "Nepoznat tip modula: %1"),
    QT_TRANSLATE_NOOP("qvs::AppText", "Nepoznat dodatak modula: %1"),
    QT_TRANSLATE_NOOP("qvs::AppText", "Već postoji 16 modula."),
    QT_TRANSLATE_NOOP("qvs::AppText", "Modul 1 ne može da se ukloni."),
    QT_TRANSLATE_NOOP("qvs::AppText", "Nema modula %1."),
    QT_TRANSLATE_NOOP("qvs::AppText", "Nema te vrednosti."),
    QT_TRANSLATE_NOOP("qvs::AppText", "Nema te reči."),
    QT_TRANSLATE_NOOP("qvs::AppText", "Seme \"%1\" mora biti ceo broj od 0 do 18446744073709551615."),
    // Line fault rules that cannot be read.
    QT_TRANSLATE_NOOP("qvs::AppText", "Pravilo ne može da se pročita."),
    QT_TRANSLATE_NOOP("qvs::AppText", "Pravilo \"%1\": %2."),
    QT_TRANSLATE_NOOP("qvs::AppText", "ključ \"%1\" %2"),
    QT_TRANSLATE_NOOP("qvs::AppText", "nepoznata vrsta \"%1\" (%2)"),
    QT_TRANSLATE_NOOP("qvs::AppText", "nedostaje (od %1 do %2)"),
    QT_TRANSLATE_NOOP("qvs::AppText", "nedostaje (0xB1 ili 0xB4)"),
    QT_TRANSLATE_NOOP("qvs::AppText", "nema vrednost (ključ=vrednost)"),
    QT_TRANSLATE_NOOP("qvs::AppText", "nije ključ ove vrste pravila"),
    QT_TRANSLATE_NOOP("qvs::AppText", "je naveden dva puta"),
    QT_TRANSLATE_NOOP("qvs::AppText", "mora biti broj od 0 do 1"),
    QT_TRANSLATE_NOOP("qvs::AppText", "mora biti ceo broj od %1 do %2"),
    QT_TRANSLATE_NOOP("qvs::AppText", "mora biti kod od 0 do 255 (npr. 0x51)"),
    QT_TRANSLATE_NOOP("qvs::AppText", "mora biti 0xB1 ili 0xB4"),
};

struct TPattern {
    const char* Source;
    QRegularExpression Match;
};

const std::vector<TPattern>& Patterns() {
    static const std::vector<TPattern> patterns = [] {
        static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
        std::vector<TPattern> out;
        for (const char* source : Templates) {
            // Each placeholder takes the shortest text that still lets the whole template match.
            QString pattern = QRegularExpression::escape(QString::fromUtf8(source));
            pattern.replace(QRegularExpression(QStringLiteral("\\\\%|%")), QStringLiteral("%"));
            pattern.replace(placeholder, QStringLiteral("(.*?)"));
            out.push_back({source, QRegularExpression(QStringLiteral("\\A") + pattern + QStringLiteral("\\z"),
                                                      QRegularExpression::DotMatchesEverythingOption)});
        }
        return out;
    }();
    return patterns;
}

// One pass over the template, so that a filled-in part holding "%1" is never filled in again.
QString Fill(const QString& text, const QStringList& parts) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const qsizetype part = text[i + 1].unicode() - '1';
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

QString Translated(const QString& text, int depth) {
    constexpr int MaxDepth = 4;
    if (depth > MaxDepth || text.isEmpty()) return text;
    for (const TPattern& pattern : Patterns()) {
        const QRegularExpressionMatch match = pattern.Match.match(text);
        if (!match.hasMatch()) continue;
        QStringList parts;
        for (int i = 1; i <= match.lastCapturedIndex(); ++i)
            parts << Translated(match.captured(i), depth + 1);
        return Fill(QCoreApplication::translate(Context, pattern.Source), parts);
    }
    return text;
}

}  // namespace

QString ShownText(const std::string& text) { return Translated(QString::fromStdString(text), 0); }

}  // namespace qvs
