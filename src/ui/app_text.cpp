/*
 * Translates the texts that lower layers of the program produce into the window's language. It
 * lists each text that can be shown. Plain templates are produced and shown as the same string.
 * Rewordings pair an English text that is produced with the Serbian built-in text it is shown as.
 * Two parallel lists are built once, in the same order: the texts as produced, which feed the
 * matcher, and the texts as shown, which are looked up by position. ShownText passes the matcher a
 * callback that returns the translated shown text at the position the matcher reports.
 */
#include "ui/app_text.h"

#include <QCoreApplication>
#include <iterator>
#include <vector>

#include "app/message_templates.h"

namespace qvs {

namespace {

// Must equal the context string written in every QT_TRANSLATE_NOOP below, because
// QCoreApplication::translate looks up a text by context and source together; if either side
// changes alone, every lookup misses and the Serbian source text is shown unchanged.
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

// Messages that the layers below make in English (run files, value and trace files, shared with the
// command line): each is shown through a built-in text of the same parts, which the English
// translation turns back into the original words.
struct TRewording {
    // The text exactly as a lower layer produces it, in English, with %1, %2, ... marking its
    // variable parts; the matcher compares incoming text against this.
    const char* Made;
    // The built-in text with the same numbered parts, used as the source string for translation;
    // it needs the same placeholders as Made so the parts taken from the incoming text land in the
    // right places.
    const char* Shown;
};

// Adding an entry here extends both lists in Shown() and Matcher() at the same position, so an
// entry's made and shown texts always share one index; removing or reordering entries keeps them
// aligned only because both lists are built from this one array.
constexpr TRewording Rewordings[] = {
    {"%1: unknown key",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: nepoznat ključ")},
    {"%1: must be a number",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: mora biti broj")},
    {"%1: %2 is outside %3 to %4",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: %2 je van opsega od %3 do %4")},
    {"%1: must be a whole number",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: mora biti ceo broj")},
    {"%1: must be true or false",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: mora biti true ili false")},
    {"%1: must be a text in quotes",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: mora biti tekst pod navodnicima")},
    {"%1: \"%2\" is not a duration such as \"45s\", \"90m\", \"2h 30m\" or \"1.5d\"",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: \"%2\" nije trajanje kao \"45s\", \"90m\", \"2h 30m\" ili \"1.5d\"")},
    {"%1: \"%2\" is longer than %3 days, the longest a duration may be",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: \"%2\" je duže od %3 dana, koliko trajanje najviše može biti")},
    {"%1: must be a table ([%2])",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: mora biti tabela ([%2])")},
    {"%1: must be written as [[...]] tables",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: mora biti zapisano kao tabele [[...]]")},
    {"%1: must be a list of sensor numbers such as [1, 2]",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: mora biti spisak brojeva senzora, na primer [1, 2]")},
    {"%1: sensor numbers run from 1 to %2",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: brojevi senzora idu od 1 do %2")},
    {"%1: sensor %2 is listed twice",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: senzor %2 je naveden dva puta")},
    {"%1: \"%2\" is not \"hold\" or \"loop\"",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: \"%2\" nije \"hold\" ni \"loop\"")},
    {"%1: lists no [[module.wood.sensor]]",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: ne navodi nijedan [[module.wood.sensor]]")},
    {"%1: needs index, start and drying",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: potrebni su index, start i drying")},
    {"%1: wood sensor %2 is given twice",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: senzor drveta %2 je naveden dva puta")},
    {"%1: sets neither temp nor emc",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: ne postavlja ni temp ni emc")},
    {"%1: \"%2\" is not \"off\", \"passive\" or \"active\"",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: \"%2\" nije \"off\", \"passive\" ni \"active\"")},
    {"%1: needs at, the time it happens",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: potreban je at, vreme kada se dešava")},
    {"%1: needs either sensor (such as \"wood3\") or rf (such as \"air2\")",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: potreban je sensor (na primer \"wood3\") ili rf (na primer \"air2\")")},
    {"%1: \"%2\" is not temp1..temp4, emc1..emc4, wood1..wood10 or woodtemp1..woodtemp4",
     QT_TRANSLATE_NOOP("qvs::AppText",
                       "%1: \"%2\" nije temp1..temp4, emc1..emc4, wood1..wood10 ni woodtemp1..woodtemp4")},
    {"%1: battery and signal belong to an rf event",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: battery i signal pripadaju događaju rf senzora")},
    {"%1: changes nothing: give state, ready or error",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: ništa ne menja: navedite state, ready ili error")},
    {"%1: \"%2\" is not air1..air4 or wood1..wood10",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: \"%2\" nije air1..air4 ni wood1..wood10")},
    {"%1: state, ready and error belong to a sensor event",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: state, ready i error pripadaju događaju senzora")},
    {"%1: changes nothing: give battery or signal",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: ništa ne menja: navedite battery ili signal")},
    {"%1: needs address, the module's bus address",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: potreban je address, adresa modula na liniji")},
    {"%1: has no air temperature: give temp.start or a step's temp",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: nema temperaturu vazduha: navedite temp.start ili temp nekog koraka")},
    {"%1: wood dries toward the air's EMC: give emc.start or a step's emc",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: drvo se suši prema EMC vazduha: navedite emc.start ili emc nekog koraka")},
    {"%1: has no EMC: give emc.start or a step's emc",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: nema EMC: navedite emc.start ili emc nekog koraka")},
    {"%1: a run that loops needs a length above 0 (steps or duration)",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: program koji se ponavlja mora trajati duže od 0 (steps ili duration)")},
    {"%1: describes no [[module]]",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: ne opisuje nijedan [[module]]")},
    {"%1: module %2 is described twice",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: modul %2 je opisan dva puta")},
    {"%1: not valid TOML (a key or table name is malformed)",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: nije ispravan TOML (ime ključa ili tabele je neispravno)")},
    {"%1: not a regular file",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: to nije običan fajl")},
    {"%1: larger than a run file can be (%2 bytes)",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: veći nego što program sušenja može biti (%2 bajtova)")},
    {"%1: cannot be read whole",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: ne može da se pročita ceo")},
    {"%1: the run names no module of the simulator (it names %2; the simulator holds %3)",
     QT_TRANSLATE_NOOP("qvs::AppText",
                       "%1: program ne navodi nijedan modul simulatora (navodi %2, a simulator ima %3)")},
    {"no kiln run loaded",
     QT_TRANSLATE_NOOP("qvs::AppText", "Nije učitan nijedan program sušenja.")},
    {"the speed runs from 1 to 3600 simulated seconds per second",
     QT_TRANSLATE_NOOP("qvs::AppText", "Brzina je od 1 do 3600 simuliranih sekundi u sekundi.")},
    {"%1: row %2: a quote is not closed where it should be",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: red %2: navodnik nije zatvoren gde treba")},
    {"%1: row %2: the first row must be the header %3",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: red %2: prvi red mora biti zaglavlje %3")},
    {"%1: row %2: has %3 fields, not 7",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: red %2: ima %3 polja, a ne 7")},
    {"%1: row %2: panel %3 is not temp, emc, wood or woodtemp",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: red %2: panel %3 nije temp, emc, wood ni woodtemp")},
    {"%1: row %2: index %3 is not 1 to %4 of %5",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: red %2: indeks %3 nije od 1 do %4 za %5")},
    {"%1: row %2: %3 %4 was already given in row %5",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: red %2: %3 %4 je već dat u redu %5")},
    {"%1: row %2: value %3 is not a number with one decimal from %4 to %5",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: red %2: vrednost %3 nije broj sa jednom decimalom od %4 do %5")},
    {"%1: row %2: state %3 is not off, passive, active or a whole number",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: red %2: stanje %3 nije off, passive, active ni ceo broj")},
    {"%1: row %2: ready %3 is not 0 or 1",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: red %2: ready %3 nije 0 ni 1")},
    {"%1: row %2: error %3 is not 0 or 1",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: red %2: error %3 nije 0 ni 1")},
    {"%1: row %2: follow belongs only to sensor 1 of temp, emc and wood",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: red %2: follow pripada samo senzoru 1 u temp, emc i wood")},
    {"%1: row %2: follow %3 is not 0 or 1",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: red %2: follow %3 nije 0 ni 1")},
    {"%1: the file is empty: the first row must be the header %2",
     QT_TRANSLATE_NOOP("qvs::AppText", "%1: fajl je prazan: prvi red mora biti zaglavlje %2")},
    {"no module with address %1",
     QT_TRANSLATE_NOOP("qvs::AppText", "Nema modula sa adresom %1.")},
    {"line %1 is not a trace record",
     QT_TRANSLATE_NOOP("qvs::AppText", "red %1 nije zapis traga")},
    {"cannot read the trace file '%1'",
     QT_TRANSLATE_NOOP("qvs::AppText", "Ne mogu da pročitam fajl traga '%1'.")},
    {"the trace file '%1': %2",
     QT_TRANSLATE_NOOP("qvs::AppText", "Fajl traga '%1': %2")},
};

// The templates, then the rewordings: what the layers below make, and the text it is shown through.
const std::vector<const char*>& Shown() {
    // Built once on first use (a function-local static, initialised safely even if first called
    // from two threads); Templates come first, so shown text i and made text i refer to the same
    // entry, e.g. the first Rewordings entry sits at index std::size(Templates) in both lists.
    static const std::vector<const char*> shown = [] {
        std::vector<const char*> out(std::begin(Templates), std::end(Templates));
        // Only the Serbian side of each rewording is kept here, because this list supplies the
        // source strings passed to translate.
        for (const TRewording& rewording : Rewordings) out.push_back(rewording.Shown);
        return out;
    }();
    return shown;
}

const TMessageTemplates& Matcher() {
    // Built in exactly the same order as Shown(); the index the matcher reports is used directly
    // as an index into Shown(), so the two loops must stay in step.
    static const TMessageTemplates matcher = [] {
        std::vector<const char*> made(std::begin(Templates), std::end(Templates));
        // For rewordings the matcher learns the English text, which is what lower layers actually
        // produce; for Templates the produced text and the shown text are the same string.
        for (const TRewording& rewording : Rewordings) made.push_back(rewording.Made);
        return TMessageTemplates(made);
    }();
    return matcher;
}

}  // namespace

// The callback turns a matched entry's position into its translated shown text; when no
// translation is installed, translate returns the Serbian source text itself.
QString ShownText(const std::string& text) {
    const auto translated = [](std::size_t i) { return QCoreApplication::translate(Context, Shown()[i]); };
    // Reworded receives the whole incoming text and the callback, so any matching of nested parts
    // happens inside TMessageTemplates.
    return Matcher().Reworded(QString::fromStdString(text), translated);
}

// Returns a fresh vector on each call; the pointers refer to string literals, which have static
// storage duration, so they remain valid after the vector is gone.
std::vector<std::pair<const char*, const char*>> EnglishMadeTexts() {
    std::vector<std::pair<const char*, const char*>> out;
    // Only Rewordings are listed, not Templates, because only rewordings have an English produced
    // text that differs from their shown text.
    for (const TRewording& rewording : Rewordings) out.emplace_back(rewording.Made, rewording.Shown);
    return out;
}

}  // namespace qvs
