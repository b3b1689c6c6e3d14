/*
 * Turns messages that the lower layers build in the window's built-in language into English by
 * matching them against a table of template pairs. A matcher is built once from the source column
 * only, and it identifies the row a message came from. That row's index then picks the English
 * wording from the same table entry. EnglishTemplates hands out the same pairs whole, in table
 * order. Because both columns are tied together only by their place in the table, a row's source
 * and its English must always stay in one entry.
 */
#include "app/english_text.h"

#include <QString>
#include <vector>

#include "app/message_templates.h"

namespace qvs {

namespace {

// A row is found only through Source; the English text is never searched, only returned through
// the row's index.
struct TTemplate {
    const char* Source;   // as the layers below make it; %1, %2, ... are the parts filled in
    const char* English;  // the same words as the window's English
};

// %1, %2, ... are translated in turn (a fault's stage, a rule's complaint) or kept (paths, numbers).
const TTemplate Templates[] = {
    {"Port %1: uređaj ne postoji. Proverite ime porta i da li je adapter priključen.%2",
     "Port %1: the device does not exist. Check the port name and that the adapter is plugged in.%2"},
    {"Port %1: pristup nije dozvoljen. Dodajte korisnika u grupu dialout (sudo usermod -aG dialout $USER), pa se "
     "odjavite i ponovo prijavite.%2",
     "Port %1: access denied. Add the user to the dialout group (sudo usermod -aG dialout $USER), then log out and "
     "back in.%2"},
    {"Port %1: port drži drugi program%2. Zatvorite taj program ili izaberite drugi port.",
     "Port %1: another program holds the port%2. Close that program or choose another port."},
    {" (proces %1)", " (process %1)"},
    {"Port %1: uređaj ne prihvata podešavanja linije. Proverite da li je to serijski port i izaberite drugu "
     "brzinu, paritet, broj bita podataka ili stop bitova.%2",
     "Port %1: the device does not accept the line settings. Check that it is a serial port and choose another "
     "baud rate, parity, number of data bits or stop bits.%2"},
    {"Port %1: uređaj je nestao (adapter izvučen?). Priključite ga ponovo; veza se sama obnavlja.%2",
     "Port %1: the device has gone (adapter pulled out?). Plug it in again; the connection comes back by "
     "itself.%2"},
    {"Port %1: na putanji %2 već postoji datoteka koja nije simbolička veza. Izaberite drugu putanju ili "
     "uklonite datoteku.",
     "Port %1: a file that is not a symbolic link already exists at %2. Choose another path or remove the file."},
    {"Port %1: odgovor nije izašao na liniju u roku za slanje. Proverite adapter i vezu.%2",
     "Port %1: the answer did not leave within the send timeout. Check the adapter and the cable.%2"},
    {"Port %1: greška na liniji.%2", "Port %1: line error.%2"},
    {" (%1: %2)", " (%1: %2)"},
    {"otvaranje", "opening"},
    {"podešavanje", "configuring"},
    {"prijem", "receiving"},
    {"slanje", "sending"},
    {"Ne mogu da nađem lokaciju foldera Documents !", "Cannot find the location of the Documents folder!"},
    {"Promenljiva HOME nije postavljena, pa nema foldera Documents. Navedite fajl podešavanja sa -c ili "
     "postavite HOME.",
     "HOME is not set, so there is no Documents folder. Name a settings file with -c or set HOME."},
    {"Ne mogu da upišem fajl \"%1\": %2", "Cannot write the file \"%1\": %2"},
    {"Ne mogu da pročitam fajl \"%1\": %2", "Cannot read the file \"%1\": %2"},
    {"Ne mogu da upišem log fajl \"%1\": %2", "Cannot write the log file \"%1\": %2"},
    {"Ne mogu da napravim folder \"%1\": %2", "Cannot create the folder \"%1\": %2"},
    {"Ne mogu da zaključam fajl podešavanja \"%1\": %2", "Cannot lock the settings file \"%1\": %2"},
    {"to nije običan fajl", "it is not a regular file"},
    {"fajl je veći od %1 MiB", "the file is larger than %1 MiB"},
    {"Komunikaciona nit ne može da se pokrene.", "The communication thread cannot be started."},
    {"Nepoznat tip modula: %1", "Unknown module type: %1"},
    {"Nepoznat dodatak modula: %1", "Unknown module add-on: %1"},
    {"Već postoji 16 modula.", "There are already 16 modules."},
    {"Modul 1 ne može da se ukloni.", "Module 1 cannot be removed."},
    {"Nema modula %1.", "There is no module %1."},
    {"Nema te vrednosti.", "There is no such value."},
    {"Nema te reči.", "There is no such word."},
    {"Seme \"%1\" mora biti ceo broj od 0 do 18446744073709551615.",
     "The seed \"%1\" must be a whole number from 0 to 18446744073709551615."},
    {"Pravilo ne može da se pročita.", "The rule cannot be read."},
    {"Pravilo \"%1\": %2.", "Rule \"%1\": %2."},
    {"ključ \"%1\" %2", "key \"%1\" %2"},
    {"nepoznata vrsta \"%1\" (%2)", "unknown kind \"%1\" (%2)"},
    {"nedostaje (od %1 do %2)", "is missing (%1 to %2)"},
    {"nedostaje (0xB1 ili 0xB4)", "is missing (0xB1 or 0xB4)"},
    {"nema vrednost (ključ=vrednost)", "has no value (key=value)"},
    {"nije ključ ove vrste pravila", "is not a key of this kind of rule"},
    {"je naveden dva puta", "is given twice"},
    {"mora biti broj od 0 do 1", "must be a number from 0 to 1"},
    {"mora biti ceo broj od %1 do %2", "must be a whole number from %1 to %2"},
    {"mora biti kod od 0 do 255 (npr. 0x51)", "must be a code from 0 to 255 (e.g. 0x51)"},
    {"mora biti 0xB1 ili 0xB4", "must be 0xB1 or 0xB4"},
};

// Builds the matcher on first use from the Source column in table order, so position i in the
// matcher is row i of Templates. That order is what lets EnglishText fetch Templates[i].English by
// the index it gets back. The function-local static is made once, and the language guarantees that
// its first initialization is thread-safe.
const TMessageTemplates& Matcher() {
    static const TMessageTemplates matcher = [] {
        std::vector<const char*> made;
        // The pointers refer to string literals with static storage, so they stay valid for the
        // whole run, whatever the matcher keeps of them.
        for (const TTemplate& t : Templates) made.push_back(t.Source);
        return TMessageTemplates(made);
    }();
    return matcher;
}

}  // namespace

// Copies every row as a (source, English) pair in table order, so the list has exactly one pair
// per table row.
std::vector<std::pair<std::string, std::string>> EnglishTemplates() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const TTemplate& t : Templates) out.emplace_back(t.Source, t.English);
    return out;
}

// Converts the UTF-8 text to QString for the matcher and back again. The lambda turns the row
// index the matcher reports into that row's English template. For example, the seed complaint
// thrown by TFaultSetup::Apply has the same wording as the "Seme \"%1\" mora biti ..." row, so it
// can come out as "The seed \"%1\" must be ...".
std::string EnglishText(const std::string& text) {
    const auto english = [](std::size_t i) { return QString::fromUtf8(Templates[i].English); };
    return Matcher().Reworded(QString::fromStdString(text), english).toStdString();
}

}  // namespace qvs
