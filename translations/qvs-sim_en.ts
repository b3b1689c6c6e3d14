<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>qvs::AppText</name>
    <message>
        <source>Konekt</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Diskonekt</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Sušenje %1</source>
        <translation>Drying %1</translation>
    </message>
    <message>
        <source>%1 (pauza)</source>
        <translation>%1 (paused)</translation>
    </message>
    <message>
        <source>%1 (stop)</source>
        <translation>%1 (stopped)</translation>
    </message>
    <message>
        <source>Razmena: %1  Odgovoreno: %2  U sekundi: %3  Odbačeno: %4</source>
        <translation>Exchanges: %1  Answered: %2  Per second: %3  Dropped: %4</translation>
    </message>
    <message>
        <source>Port %1: uređaj ne postoji. Proverite ime porta i da li je adapter priključen.%2</source>
        <translation>Port %1: the device does not exist. Check the port name and that the adapter is plugged in.%2</translation>
    </message>
    <message>
        <source>Port %1: pristup nije dozvoljen. Dodajte korisnika u grupu dialout (sudo usermod -aG dialout $USER), pa se odjavite i ponovo prijavite.%2</source>
        <translation>Port %1: access denied. Add the user to the dialout group (sudo usermod -aG dialout $USER), then log out and back in.%2</translation>
    </message>
    <message>
        <source>Port %1: port drži drugi program%2. Zatvorite taj program ili izaberite drugi port.</source>
        <translation>Port %1: another program holds the port%2. Close that program or choose another port.</translation>
    </message>
    <message>
        <source> (proces %1)</source>
        <translation> (process %1)</translation>
    </message>
    <message>
        <source>Port %1: uređaj ne prihvata podešavanja linije. Proverite da li je to serijski port i izaberite drugu brzinu, paritet, broj bita podataka ili stop bitova.%2</source>
        <translation>Port %1: the device does not accept the line settings. Check that it is a serial port and choose another baud rate, parity, number of data bits or stop bits.%2</translation>
    </message>
    <message>
        <source>Port %1: uređaj je nestao (adapter izvučen?). Priključite ga ponovo; veza se sama obnavlja.%2</source>
        <translation>Port %1: the device has gone (adapter pulled out?). Plug it in again; the connection comes back by itself.%2</translation>
    </message>
    <message>
        <source>Port %1: na putanji %2 već postoji datoteka koja nije simbolička veza. Izaberite drugu putanju ili uklonite datoteku.</source>
        <translation>Port %1: a file that is not a symbolic link already exists at %2. Choose another path or remove the file.</translation>
    </message>
    <message>
        <source>Port %1: odgovor nije izašao na liniju u roku za slanje. Proverite adapter i vezu.%2</source>
        <translation>Port %1: the answer did not leave within the send timeout. Check the adapter and the cable.%2</translation>
    </message>
    <message>
        <source>Port %1: greška na liniji.%2</source>
        <translation>Port %1: line error.%2</translation>
    </message>
    <message>
        <source> (%1: %2)</source>
        <translation> (%1: %2)</translation>
    </message>
    <message>
        <source>otvaranje</source>
        <translation>opening</translation>
    </message>
    <message>
        <source>podešavanje</source>
        <translation>configuring</translation>
    </message>
    <message>
        <source>prijem</source>
        <translation>receiving</translation>
    </message>
    <message>
        <source>slanje</source>
        <translation>sending</translation>
    </message>
    <message>
        <source>Ne mogu da nađem lokaciju foldera Documents !</source>
        <translation>Cannot find the location of the Documents folder!</translation>
    </message>
    <message>
        <source>Promenljiva HOME nije postavljena, pa nema foldera Documents. Navedite fajl podešavanja sa -c ili postavite HOME.</source>
        <translation>HOME is not set, so there is no Documents folder. Name a settings file with -c or set HOME.</translation>
    </message>
    <message>
        <source>Ne mogu da upišem fajl &quot;%1&quot;: %2</source>
        <translation>Cannot write the file &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>Ne mogu da pročitam fajl &quot;%1&quot;: %2</source>
        <translation>Cannot read the file &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>Ne mogu da upišem log fajl &quot;%1&quot;: %2</source>
        <translation>Cannot write the log file &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>Ne mogu da napravim folder &quot;%1&quot;: %2</source>
        <translation>Cannot create the folder &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>Ne mogu da zaključam fajl podešavanja &quot;%1&quot;: %2</source>
        <translation>Cannot lock the settings file &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>to nije običan fajl</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>fajl je veći od %1 MiB</source>
        <translation>the file is larger than %1 MiB</translation>
    </message>
    <message>
        <source>Komunikaciona nit ne može da se pokrene.</source>
        <translation>The communication thread cannot be started.</translation>
    </message>
    <message>
        <source>Nepoznat tip modula: %1</source>
        <translation>Unknown module type: %1</translation>
    </message>
    <message>
        <source>Nepoznat dodatak modula: %1</source>
        <translation>Unknown module add-on: %1</translation>
    </message>
    <message>
        <source>Već postoji 16 modula.</source>
        <translation>There are already 16 modules.</translation>
    </message>
    <message>
        <source>Modul 1 ne može da se ukloni.</source>
        <translation>Module 1 cannot be removed.</translation>
    </message>
    <message>
        <source>Nema modula %1.</source>
        <translation>There is no module %1.</translation>
    </message>
    <message>
        <source>Nema te vrednosti.</source>
        <translation>There is no such value.</translation>
    </message>
    <message>
        <source>Nema te reči.</source>
        <translation>There is no such word.</translation>
    </message>
    <message>
        <source>Seme &quot;%1&quot; mora biti ceo broj od 0 do 18446744073709551615.</source>
        <translation>The seed &quot;%1&quot; must be a whole number from 0 to 18446744073709551615.</translation>
    </message>
    <message>
        <source>Pravilo ne može da se pročita.</source>
        <translation>The rule cannot be read.</translation>
    </message>
    <message>
        <source>Pravilo &quot;%1&quot;: %2.</source>
        <translation>Rule &quot;%1&quot;: %2.</translation>
    </message>
    <message>
        <source>ključ &quot;%1&quot; %2</source>
        <translation>key &quot;%1&quot; %2</translation>
    </message>
    <message>
        <source>nepoznata vrsta &quot;%1&quot; (%2)</source>
        <translation>unknown kind &quot;%1&quot; (%2)</translation>
    </message>
    <message>
        <source>nedostaje (od %1 do %2)</source>
        <translation>is missing (%1 to %2)</translation>
    </message>
    <message>
        <source>nedostaje (0xB1 ili 0xB4)</source>
        <translation>is missing (0xB1 or 0xB4)</translation>
    </message>
    <message>
        <source>nema vrednost (ključ=vrednost)</source>
        <translation>has no value (key=value)</translation>
    </message>
    <message>
        <source>nije ključ ove vrste pravila</source>
        <translation>is not a key of this kind of rule</translation>
    </message>
    <message>
        <source>je naveden dva puta</source>
        <translation>is given twice</translation>
    </message>
    <message>
        <source>mora biti broj od 0 do 1</source>
        <translation>must be a number from 0 to 1</translation>
    </message>
    <message>
        <source>mora biti ceo broj od %1 do %2</source>
        <translation>must be a whole number from %1 to %2</translation>
    </message>
    <message>
        <source>mora biti kod od 0 do 255 (npr. 0x51)</source>
        <translation>must be a code from 0 to 255 (e.g. 0x51)</translation>
    </message>
    <message>
        <source>mora biti 0xB1 ili 0xB4</source>
        <translation>must be 0xB1 or 0xB4</translation>
    </message>
    <message>
        <source>Maska</source>
        <translation>Mask</translation>
    </message>
    <message>
        <source>R maska</source>
        <translation>R mask</translation>
    </message>
    <message>
        <source>%1 (kraj)</source>
        <translation>%1 (ended)</translation>
    </message>
    <message>
        <source>Port %1: folder %2 ne postoji. Napravite ga ili izaberite drugu putanju.%3</source>
        <translation>Port %1: the folder %2 does not exist. Create it or choose another path.%3</translation>
    </message>
    <message>
        <source>Fajl podešavanja %1 već koristi drugi simulator%2. Zatvorite ga ili pokrenite ovaj sa drugim fajlom podešavanja (-c).</source>
        <translation>The settings file %1 is in use by another simulator%2. Close it, or start this one with another settings file (-c).</translation>
    </message>
    <message>
        <source>Virtuelni port (pseudo-terminal)</source>
        <translation>Virtual port (pseudo-terminal)</translation>
    </message>
    <message>
        <source>%1: nepoznat ključ</source>
        <translation>%1: unknown key</translation>
    </message>
    <message>
        <source>%1: mora biti broj</source>
        <translation>%1: must be a number</translation>
    </message>
    <message>
        <source>%1: %2 je van opsega od %3 do %4</source>
        <translation>%1: %2 is outside %3 to %4</translation>
    </message>
    <message>
        <source>%1: mora biti ceo broj</source>
        <translation>%1: must be a whole number</translation>
    </message>
    <message>
        <source>%1: mora biti true ili false</source>
        <translation>%1: must be true or false</translation>
    </message>
    <message>
        <source>%1: mora biti tekst pod navodnicima</source>
        <translation>%1: must be a text in quotes</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; nije trajanje kao &quot;45s&quot;, &quot;90m&quot;, &quot;2h 30m&quot; ili &quot;1.5d&quot;</source>
        <translation>%1: &quot;%2&quot; is not a duration such as &quot;45s&quot;, &quot;90m&quot;, &quot;2h 30m&quot; or &quot;1.5d&quot;</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; je duže od %3 dana, koliko trajanje najviše može biti</source>
        <translation>%1: &quot;%2&quot; is longer than %3 days, the longest a duration may be</translation>
    </message>
    <message>
        <source>%1: mora biti tabela ([%2])</source>
        <translation>%1: must be a table ([%2])</translation>
    </message>
    <message>
        <source>%1: mora biti zapisano kao tabele [[...]]</source>
        <translation>%1: must be written as [[...]] tables</translation>
    </message>
    <message>
        <source>%1: mora biti spisak brojeva senzora, na primer [1, 2]</source>
        <translation>%1: must be a list of sensor numbers such as [1, 2]</translation>
    </message>
    <message>
        <source>%1: brojevi senzora idu od 1 do %2</source>
        <translation>%1: sensor numbers run from 1 to %2</translation>
    </message>
    <message>
        <source>%1: senzor %2 je naveden dva puta</source>
        <translation>%1: sensor %2 is listed twice</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; nije &quot;hold&quot; ni &quot;loop&quot;</source>
        <translation>%1: &quot;%2&quot; is not &quot;hold&quot; or &quot;loop&quot;</translation>
    </message>
    <message>
        <source>%1: ne navodi nijedan [[module.wood.sensor]]</source>
        <translation>%1: lists no [[module.wood.sensor]]</translation>
    </message>
    <message>
        <source>%1: potrebni su index, start i drying</source>
        <translation>%1: needs index, start and drying</translation>
    </message>
    <message>
        <source>%1: senzor drveta %2 je naveden dva puta</source>
        <translation>%1: wood sensor %2 is given twice</translation>
    </message>
    <message>
        <source>%1: ne postavlja ni temp ni emc</source>
        <translation>%1: sets neither temp nor emc</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; nije &quot;off&quot;, &quot;passive&quot; ni &quot;active&quot;</source>
        <translation>%1: &quot;%2&quot; is not &quot;off&quot;, &quot;passive&quot; or &quot;active&quot;</translation>
    </message>
    <message>
        <source>%1: potreban je at, vreme kada se dešava</source>
        <translation>%1: needs at, the time it happens</translation>
    </message>
    <message>
        <source>%1: potreban je sensor (na primer &quot;wood3&quot;) ili rf (na primer &quot;air2&quot;)</source>
        <translation>%1: needs either sensor (such as &quot;wood3&quot;) or rf (such as &quot;air2&quot;)</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; nije temp1..temp4, emc1..emc4, wood1..wood10 ni woodtemp1..woodtemp4</source>
        <translation>%1: &quot;%2&quot; is not temp1..temp4, emc1..emc4, wood1..wood10 or woodtemp1..woodtemp4</translation>
    </message>
    <message>
        <source>%1: battery i signal pripadaju događaju rf senzora</source>
        <translation>%1: battery and signal belong to an rf event</translation>
    </message>
    <message>
        <source>%1: ništa ne menja: navedite state, ready ili error</source>
        <translation>%1: changes nothing: give state, ready or error</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; nije air1..air4 ni wood1..wood10</source>
        <translation>%1: &quot;%2&quot; is not air1..air4 or wood1..wood10</translation>
    </message>
    <message>
        <source>%1: state, ready i error pripadaju događaju senzora</source>
        <translation>%1: state, ready and error belong to a sensor event</translation>
    </message>
    <message>
        <source>%1: ništa ne menja: navedite battery ili signal</source>
        <translation>%1: changes nothing: give battery or signal</translation>
    </message>
    <message>
        <source>%1: potreban je address, adresa modula na liniji</source>
        <translation>%1: needs address, the module&apos;s bus address</translation>
    </message>
    <message>
        <source>%1: nema temperaturu vazduha: navedite temp.start ili temp nekog koraka</source>
        <translation>%1: has no air temperature: give temp.start or a step&apos;s temp</translation>
    </message>
    <message>
        <source>%1: drvo se suši prema EMC vazduha: navedite emc.start ili emc nekog koraka</source>
        <translation>%1: wood dries toward the air&apos;s EMC: give emc.start or a step&apos;s emc</translation>
    </message>
    <message>
        <source>%1: nema EMC: navedite emc.start ili emc nekog koraka</source>
        <translation>%1: has no EMC: give emc.start or a step&apos;s emc</translation>
    </message>
    <message>
        <source>%1: program koji se ponavlja mora trajati duže od 0 (steps ili duration)</source>
        <translation>%1: a run that loops needs a length above 0 (steps or duration)</translation>
    </message>
    <message>
        <source>%1: ne opisuje nijedan [[module]]</source>
        <translation>%1: describes no [[module]]</translation>
    </message>
    <message>
        <source>%1: modul %2 je opisan dva puta</source>
        <translation>%1: module %2 is described twice</translation>
    </message>
    <message>
        <source>%1: nije ispravan TOML (ime ključa ili tabele je neispravno)</source>
        <translation>%1: not valid TOML (a key or table name is malformed)</translation>
    </message>
    <message>
        <source>%1: to nije običan fajl</source>
        <translation>%1: not a regular file</translation>
    </message>
    <message>
        <source>%1: veći nego što program sušenja može biti (%2 bajtova)</source>
        <translation>%1: larger than a run file can be (%2 bytes)</translation>
    </message>
    <message>
        <source>%1: ne može da se pročita ceo</source>
        <translation>%1: cannot be read whole</translation>
    </message>
    <message>
        <source>%1: program ne navodi nijedan modul simulatora (navodi %2, a simulator ima %3)</source>
        <translation>%1: the run names no module of the simulator (it names %2; the simulator holds %3)</translation>
    </message>
    <message>
        <source>Nije učitan nijedan program sušenja.</source>
        <translation>no kiln run loaded</translation>
    </message>
    <message>
        <source>Brzina je od 1 do 3600 simuliranih sekundi u sekundi.</source>
        <translation>the speed runs from 1 to 3600 simulated seconds per second</translation>
    </message>
    <message>
        <source>%1: red %2: navodnik nije zatvoren gde treba</source>
        <translation>%1: row %2: a quote is not closed where it should be</translation>
    </message>
    <message>
        <source>%1: red %2: prvi red mora biti zaglavlje %3</source>
        <translation>%1: row %2: the first row must be the header %3</translation>
    </message>
    <message>
        <source>%1: red %2: ima %3 polja, a ne 7</source>
        <translation>%1: row %2: has %3 fields, not 7</translation>
    </message>
    <message>
        <source>%1: red %2: panel %3 nije temp, emc, wood ni woodtemp</source>
        <translation>%1: row %2: panel %3 is not temp, emc, wood or woodtemp</translation>
    </message>
    <message>
        <source>%1: red %2: indeks %3 nije od 1 do %4 za %5</source>
        <translation>%1: row %2: index %3 is not 1 to %4 of %5</translation>
    </message>
    <message>
        <source>%1: red %2: %3 %4 je već dat u redu %5</source>
        <translation>%1: row %2: %3 %4 was already given in row %5</translation>
    </message>
    <message>
        <source>%1: red %2: vrednost %3 nije broj sa jednom decimalom od %4 do %5</source>
        <translation>%1: row %2: value %3 is not a number with one decimal from %4 to %5</translation>
    </message>
    <message>
        <source>%1: red %2: stanje %3 nije off, passive, active ni ceo broj</source>
        <translation>%1: row %2: state %3 is not off, passive, active or a whole number</translation>
    </message>
    <message>
        <source>%1: red %2: ready %3 nije 0 ni 1</source>
        <translation>%1: row %2: ready %3 is not 0 or 1</translation>
    </message>
    <message>
        <source>%1: red %2: error %3 nije 0 ni 1</source>
        <translation>%1: row %2: error %3 is not 0 or 1</translation>
    </message>
    <message>
        <source>%1: red %2: follow pripada samo senzoru 1 u temp, emc i wood</source>
        <translation>%1: row %2: follow belongs only to sensor 1 of temp, emc and wood</translation>
    </message>
    <message>
        <source>%1: red %2: follow %3 nije 0 ni 1</source>
        <translation>%1: row %2: follow %3 is not 0 or 1</translation>
    </message>
    <message>
        <source>%1: fajl je prazan: prvi red mora biti zaglavlje %2</source>
        <translation>%1: the file is empty: the first row must be the header %2</translation>
    </message>
    <message>
        <source>Nema modula sa adresom %1.</source>
        <translation>no module with address %1</translation>
    </message>
    <message>
        <source>red %1 nije zapis traga</source>
        <translation>line %1 is not a trace record</translation>
    </message>
    <message>
        <source>Ne mogu da pročitam fajl traga &apos;%1&apos;.</source>
        <translation>cannot read the trace file &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Fajl traga &apos;%1&apos;: %2</source>
        <translation>the trace file &apos;%1&apos;: %2</translation>
    </message>
</context>
<context>
    <name>qvs::TFNapomene</name>
    <message>
        <source>Napomene</source>
        <translation>Notes</translation>
    </message>
</context>
<context>
    <name>qvs::TFRFData</name>
    <message>
        <source>&quot;%1&quot; ne staje u kolonu %2: dozvoljeno je od %3 do %4.</source>
        <translation>&quot;%1&quot; does not fit column %2: allowed from %3 to %4.</translation>
    </message>
    <message>
        <source>tip</source>
        <translation>type</translation>
    </message>
    <message>
        <source>ver</source>
        <translation>ver</translation>
    </message>
    <message>
        <source>SN</source>
        <translation>SN</translation>
    </message>
    <message>
        <source>mod</source>
        <translation>mod</translation>
    </message>
    <message>
        <source>cnts</source>
        <translation>cnts</translation>
    </message>
    <message>
        <source>val1</source>
        <translation>val1</translation>
    </message>
    <message>
        <source>val2</source>
        <translation>val2</translation>
    </message>
    <message>
        <source>bat</source>
        <translation>bat</translation>
    </message>
    <message>
        <source>temp</source>
        <translation>temp</translation>
    </message>
    <message>
        <source>rssi</source>
        <translation>rssi</translation>
    </message>
    <message>
        <source>sts</source>
        <translation>sts</translation>
    </message>
    <message>
        <source>cntm</source>
        <translation>cntm</translation>
    </message>
    <message>
        <source>RF senzori</source>
        <translation>RF sensors</translation>
    </message>
    <message>
        <source>&quot;%1&quot; nije ispravan ceo broj.</source>
        <translation>&quot;%1&quot; is not a valid whole number.</translation>
    </message>
</context>
<context>
    <name>qvs::TFormAbout</name>
    <message>
        <source>O programu</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Naziv</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>verzija</source>
        <translation>version</translation>
    </message>
    <message>
        <source>Proizvođač</source>
        <translation>Manufacturer</translation>
    </message>
    <message>
        <source>Autorsko pravo</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>Zaštitini znak</source>
        <translation>Trademark</translation>
    </message>
    <message>
        <source>Verzija: %1</source>
        <translation>Version: %1</translation>
    </message>
</context>
<context>
    <name>qvs::TFormAddModule</name>
    <message>
        <source>prihvati</source>
        <translation>accept</translation>
    </message>
    <message>
        <source>odbaci</source>
        <translation>cancel</translation>
    </message>
    <message>
        <source>Dodaj modul</source>
        <translation>Add module</translation>
    </message>
    <message>
        <source>Adresa</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>Tip</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>ništa</source>
        <translation>none</translation>
    </message>
    <message>
        <source>emc</source>
        <translation>emc</translation>
    </message>
    <message>
        <source>temp drveta</source>
        <translation>wood temp</translation>
    </message>
    <message>
        <source>Dodaci</source>
        <translation>Add-ons</translation>
    </message>
    <message>
        <source>1 do 255</source>
        <translation>1 to 255</translation>
    </message>
    <message>
        <source>Upišite adresu modula, broj od %1 do %2.</source>
        <translation>Type the module&apos;s address, a number from %1 to %2.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; nije broj: adresa je ceo broj od %2 do %3.</source>
        <translation>&quot;%1&quot; is not a number: the address is a whole number from %2 to %3.</translation>
    </message>
    <message>
        <source>Adresa %1 je van opsega: adresa je od %2 do %3.</source>
        <translation>Address %1 is out of range: the address runs from %2 to %3.</translation>
    </message>
    <message>
        <source>Na adresi %1 već odgovara drugi modul.</source>
        <translation>Another module already answers at address %1.</translation>
    </message>
    <message>
        <source>Adresa %1 sa maskom daje bajt 0x%2, na kome već odgovara modul na adresi %3.</source>
        <translation>With the mask, address %1 makes the byte 0x%2, on which the module at address %3 already answers.</translation>
    </message>
</context>
<context>
    <name>qvs::TFormCommunications</name>
    <message>
        <source>Podešavanje</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Komunikacija</source>
        <translation>Communication</translation>
    </message>
    <message>
        <source>COM Port</source>
        <translation>COM Port</translation>
    </message>
    <message>
        <source>TCP server</source>
        <translation>TCP server</translation>
    </message>
    <message>
        <source>TCP Adresa</source>
        <translation>TCP address</translation>
    </message>
    <message>
        <source>TCP Port</source>
        <translation>TCP Port</translation>
    </message>
    <message>
        <source>Adresa</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>Baud</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>Data bits</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>Time out</source>
        <translation>Time out</translation>
    </message>
    <message>
        <source>Retrying</source>
        <translation>Retrying</translation>
    </message>
    <message>
        <source>Wait receive</source>
        <translation>Wait receive</translation>
    </message>
    <message>
        <source>Wait transmit</source>
        <translation>Wait transmit</translation>
    </message>
    <message>
        <source>Repeat wait rec</source>
        <translation>Repeat wait rec</translation>
    </message>
    <message>
        <source>Scan period</source>
        <translation>Scan period</translation>
    </message>
    <message>
        <source>Redirect          </source>
        <translation>Redirect          </translation>
    </message>
    <message>
        <source>Redirect adresa</source>
        <translation>Redirect address</translation>
    </message>
    <message>
        <source>Simple            </source>
        <translation>Simple            </translation>
    </message>
    <message>
        <source>prihvati</source>
        <translation>accept</translation>
    </message>
    <message>
        <source>odbaci</source>
        <translation>cancel</translation>
    </message>
    <message>
        <source>%1: &quot;%2&quot; nije ispravan ceo broj.</source>
        <translation>%1: &quot;%2&quot; is not a valid whole number.</translation>
    </message>
    <message>
        <source>Port %1 je zadat samo za ovo pokretanje (--virtual-port); sačuvani port %2 ostaje u podešavanjima.</source>
        <translation>Port %1 is set for this run only (--virtual-port); the stored port %2 stays in the settings.</translation>
    </message>
    <message>
        <source>Port se menja dok veza nije uspostavljena: prvo Diskonekt.</source>
        <translation>The port can be changed while not connected: Disconnect first.</translation>
    </message>
</context>
<context>
    <name>qvs::TFormEdit</name>
    <message>
        <source>&quot;%1&quot; nije stanje senzora: izaberite %2, %3 ili %4.</source>
        <translation>&quot;%1&quot; is not a sensor state: choose %2, %3 or %4.</translation>
    </message>
    <message>
        <source>Promena</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>isključen</source>
        <translation>off</translation>
    </message>
    <message>
        <source> pasivna</source>
        <translation> passive</translation>
    </message>
    <message>
        <source> aktivna</source>
        <translation> active</translation>
    </message>
    <message>
        <source>spremno</source>
        <translation>ready</translation>
    </message>
    <message>
        <source>error</source>
        <translation>error</translation>
    </message>
    <message>
        <source>prihvati</source>
        <translation>accept</translation>
    </message>
    <message>
        <source>odbaci</source>
        <translation>cancel</translation>
    </message>
    <message>
        <source>%1 je van opsega: vrednost je od %2 do %3.</source>
        <translation>%1 is out of range: the value is from %2 to %3.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; nije broj sa najviše jednom decimalom.</source>
        <translation>&quot;%1&quot; is not a number with at most one decimal place.</translation>
    </message>
</context>
<context>
    <name>qvs::TFormFaults</name>
    <message>
        <source>Greške linije</source>
        <translation>Line faults</translation>
    </message>
    <message>
        <source>Uključeno</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>Seme:</source>
        <translation>Seed:</translation>
    </message>
    <message>
        <source>Pravilo</source>
        <translation>Rule</translation>
    </message>
    <message>
        <source>Primenjeno</source>
        <translation>Applied</translation>
    </message>
    <message>
        <source>Dodaj</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Ukloni</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Gore</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>Dole</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>Primeni</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>novo pri primeni</source>
        <translation>a fresh one on apply</translation>
    </message>
    <message>
        <source>Pravilo: VRSTA[:ključ=vrednost,...]. Vrste: silent, delay (ms), checksum, garble, truncate (at), split (ms), error (code), address, noise (bytes), repeat. Za svaku: addr, cmd, p (0 do 1), every, count. Primer: checksum:cmd=0x51,p=0.2</source>
        <translation>Rule: KIND[:key=value,...]. Kinds: silent, delay (ms), checksum, garble, truncate (at), split (ms), error (code), address, noise (bytes), repeat. For each: addr, cmd, p (0 to 1), every, count. Example: checksum:cmd=0x51,p=0.2</translation>
    </message>
</context>
<context>
    <name>qvs::TFormKonfig</name>
    <message>
        <source>Konfiguracija</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>Tip QVS-a</source>
        <translation>QVS type</translation>
    </message>
    <message>
        <source>Dodaci</source>
        <translation>Add-ons</translation>
    </message>
    <message>
        <source>ništa</source>
        <translation>none</translation>
    </message>
    <message>
        <source>emc</source>
        <translation>emc</translation>
    </message>
    <message>
        <source>temp drveta</source>
        <translation>wood temp</translation>
    </message>
    <message>
        <source>EMC</source>
        <translation>EMC</translation>
    </message>
    <message>
        <source>Tip 1</source>
        <translation>Type 1</translation>
    </message>
    <message>
        <source>Tip 2</source>
        <translation>Type 2</translation>
    </message>
    <message>
        <source>Tip 3</source>
        <translation>Type 3</translation>
    </message>
    <message>
        <source>Tip 4</source>
        <translation>Type 4</translation>
    </message>
</context>
<context>
    <name>qvs::TFormQVS</name>
    <message>
        <source>Vrednosti, moduli ili podešavanja su promenjeni posle poslednjeg čuvanja.</source>
        <translation>Values, modules or settings have changed since they were last saved.</translation>
    </message>
    <message>
        <source>Sačuvati ih pre izlaza?</source>
        <translation>Save them before exiting?</translation>
    </message>
    <message>
        <source>Sačuvaj i izađi</source>
        <translation>Save and exit</translation>
    </message>
    <message>
        <source>Izađi bez čuvanja</source>
        <translation>Exit without saving</translation>
    </message>
    <message>
        <source>Greška linije (žuto): %1</source>
        <translation>Line fault (yellow): %1</translation>
    </message>
    <message>
        <source>Prijem: linija nije otvorena.</source>
        <translation>Receive: the line is not open.</translation>
    </message>
    <message>
        <source>Slanje: linija nije otvorena.</source>
        <translation>Send: the line is not open.</translation>
    </message>
    <message>
        <source>Prijem: čeka se prvi zahtev mastera.</source>
        <translation>Receive: waiting for the master&apos;s first request.</translation>
    </message>
    <message>
        <source>Slanje: odgovor ide tek na zahtev.</source>
        <translation>Send: an answer goes out only after a request.</translation>
    </message>
    <message>
        <source>Prijem: crveno kad stigne zahtev.</source>
        <translation>Receive: red when a request arrives.</translation>
    </message>
    <message>
        <source>Slanje: zeleno kad ode odgovor.</source>
        <translation>Send: green when an answer goes out.</translation>
    </message>
    <message>
        <source>Prosek senzora Temp 1 i 2 koji su uključeni (aktivni) i spremni. Temp 3 i 4 se ne računaju, ni kod RF tipa.</source>
        <translation>Average of sensors Temp 1 and 2 that are on (active) and ready. Temp 3 and 4 are not counted, not even on the RF type.</translation>
    </message>
    <message>
        <source>Prosek senzora EMC 1 i 2 koji su uključeni (aktivni) i spremni. EMC 3 i 4 se ne računaju, ni kod RF tipa.</source>
        <translation>Average of sensors EMC 1 and 2 that are on (active) and ready. EMC 3 and 4 are not counted, not even on the RF type.</translation>
    </message>
    <message>
        <source>Prosek senzora Drvo 1 do 8 koji su uključeni (aktivni) i spremni. Drvo 9 i 10 se ne računaju, ni kod RF tipa.</source>
        <translation>Average of sensors Wood 1 to 8 that are on (active) and ready. Wood 9 and 10 are not counted, not even on the RF type.</translation>
    </message>
    <message>
        <source>Moduli</source>
        <translation>Modules</translation>
    </message>
    <message>
        <source>Dodaj modul…</source>
        <translation>Add module…</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Izlaz</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Podešavanja</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Komunikacija</source>
        <translation>Communication</translation>
    </message>
    <message>
        <source>Konfiguracija</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>RF data</source>
        <translation>RF data</translation>
    </message>
    <message>
        <source>Greške linije</source>
        <translation>Line faults</translation>
    </message>
    <message>
        <source>Pomoć</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Napomene</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>O programu</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Prikaži log</source>
        <translation>Show log</translation>
    </message>
    <message>
        <source>Promet</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Temp</source>
        <translation>Temp</translation>
    </message>
    <message>
        <source>EMC</source>
        <translation>EMC</translation>
    </message>
    <message>
        <source>Drvo</source>
        <translation>Wood</translation>
    </message>
    <message>
        <source>Svi kao 1</source>
        <translation>All as 1</translation>
    </message>
    <message>
        <source>Sci kao 1</source>
        <translation>All as 1</translation>
    </message>
    <message>
        <source>Greška</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Sakrij log</source>
        <translation>Hide log</translation>
    </message>
    <message>
        <source>Dodaj modul</source>
        <translation>Add module</translation>
    </message>
    <message>
        <source>Greške linije: %1</source>
        <translation>Line faults: %1</translation>
    </message>
    <message>
        <source>Ubacivanje grešaka je uključeno; pravila u primeni: %1.</source>
        <translation>Fault injection is on; rules in force: %1.</translation>
    </message>
    <message>
        <source>Temp drveta</source>
        <translation>Wood temp</translation>
    </message>
    <message>
        <source>%1, senzor %2</source>
        <translation>%1, sensor %2</translation>
    </message>
    <message>
        <source>Modul na adresi %1 (%2)</source>
        <translation>Module at address %1 (%2)</translation>
    </message>
    <message>
        <source>Na liniji je već %1 modula, koliko ih simulator najviše drži. Uklonite jedan da biste dodali drugi.</source>
        <translation>There are already %1 modules on the line, the most the simulator holds. Remove one to add another.</translation>
    </message>
    <message>
        <source>Ukloni modul</source>
        <translation>Remove module</translation>
    </message>
    <message>
        <source>Ukloniti modul na adresi %1 (%2) i sve njegove vrednosti?</source>
        <translation>Remove the module at address %1 (%2) and all its values?</translation>
    </message>
    <message>
        <source>Ukloni</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Odustani</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Adresa %1: %2</source>
        <translation>Address %1: %2</translation>
    </message>
</context>
<context>
    <name>qvs::TFormTraffic</name>
    <message>
        <source>fajl %1</source>
        <translation>file %1</translation>
    </message>
    <message>
        <source>Fajl %1 – razmena: %2, odgovoreno: %3</source>
        <translation>File %1 – exchanges: %2, answered: %3</translation>
    </message>
    <message>
        <source>Oštećeni redovi su preskočeni: %1 (red %2). Ostali zapisi su prikazani.</source>
        <translation>Damaged lines were skipped: %1 (line %2). The other records are shown.</translation>
    </message>
    <message>
        <source>Vreme</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Modul</source>
        <translation>Module</translation>
    </message>
    <message>
        <source>Komanda</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>Rezultat</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Odgovor</source>
        <translation>Answer</translation>
    </message>
    <message>
        <source>Promet</source>
        <translation>Traffic</translation>
    </message>
    <message>
        <source>Pauza</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Obriši</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Sačuvaj kao…</source>
        <translation>Save as…</translation>
    </message>
    <message>
        <source>Otvori…</source>
        <translation>Open…</translation>
    </message>
    <message>
        <source>Otvori trag</source>
        <translation>Open trace</translation>
    </message>
    <message>
        <source>Svi moduli</source>
        <translation>All modules</translation>
    </message>
    <message>
        <source>Sve komande</source>
        <translation>All commands</translation>
    </message>
    <message>
        <source>Samo greške</source>
        <translation>Errors only</translation>
    </message>
    <message>
        <source>Traži</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>Nastavi</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>#%1  %2  modul %3</source>
        <translation>#%1  %2  module %3</translation>
    </message>
    <message>
        <source>Zahtev:   </source>
        <translation>Request:  </translation>
    </message>
    <message>
        <source>Rezultat: </source>
        <translation>Result:   </translation>
    </message>
    <message>
        <source>Odgovor:  </source>
        <translation>Answer:   </translation>
    </message>
    <message>
        <source>Greška ubačena: </source>
        <translation>Fault injected: </translation>
    </message>
    <message>
        <source>Sačuvaj kao</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>Greška</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>%1, ubačena greška %2</source>
        <translation>%1, injected fault %2</translation>
    </message>
    <message>
        <source>Ukupno:</source>
        <translation>Totals:</translation>
    </message>
    <message>
        <source>Rezultati:</source>
        <translation>Results:</translation>
    </message>
    <message>
        <source>Komande:</source>
        <translation>Commands:</translation>
    </message>
    <message>
        <source>Ostale adrese</source>
        <translation>Other addresses</translation>
    </message>
    <message>
        <source>Nema razmena za čuvanje: tabela je prazna.</source>
        <translation>Nothing to save: the table is empty.</translation>
    </message>
    <message>
        <source>Ne mogu da upišem &quot;%1&quot;: %2</source>
        <translation>Cannot write &quot;%1&quot;: %2</translation>
    </message>
</context>
<context>
    <name>qvs::TFormTrend</name>
    <message>
        <source>vreme od početka programa sušenja (h:mm)</source>
        <translation>time since the start of the kiln run (h:mm)</translation>
    </message>
    <message>
        <source>Temp</source>
        <translation>Temp</translation>
    </message>
    <message>
        <source>EMC</source>
        <translation>EMC</translation>
    </message>
    <message>
        <source>Drvo</source>
        <translation>Wood</translation>
    </message>
    <message>
        <source>Temp drveta</source>
        <translation>Wood temp</translation>
    </message>
    <message>
        <source>Trendovi</source>
        <translation>Trends</translation>
    </message>
    <message>
        <source>Izvoz u CSV...</source>
        <translation>Export to CSV...</translation>
    </message>
    <message>
        <source>Ne mogu da upišem &quot;%1&quot;: %2</source>
        <translation>Cannot write &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>Izvoz trendova</source>
        <translation>Export trends</translation>
    </message>
    <message>
        <source>trendovi.csv</source>
        <translation>trends.csv</translation>
    </message>
    <message>
        <source>%1 zadato, modul %2</source>
        <translation>%1 set point, module %2</translation>
    </message>
    <message>
        <source>%1, modul %2</source>
        <translation>%1, module %2</translation>
    </message>
    <message>
        <source>kraj programa u %1; vrednosti se drže, zapis se nastavlja</source>
        <translation>run ended at %1; values held, recording goes on</translation>
    </message>
    <message>
        <source>Nema trendova za izvoz: nijedan program sušenja još nije zabeležen.</source>
        <translation>No trends to export: no kiln run has been recorded yet.</translation>
    </message>
</context>
<context>
    <name>qvs::TKilnRunMenu</name>
    <message>
        <source>Izvoz vrednosti u CSV...</source>
        <translation>Export values to CSV...</translation>
    </message>
    <message>
        <source>Uvoz vrednosti iz CSV...</source>
        <translation>Import values from CSV...</translation>
    </message>
    <message>
        <source>Izvoz vrednosti</source>
        <translation>Export values</translation>
    </message>
    <message>
        <source>vrednosti.csv</source>
        <translation>values.csv</translation>
    </message>
    <message>
        <source>Uvoz vrednosti</source>
        <translation>Import values</translation>
    </message>
    <message>
        <source>Sušenje</source>
        <translation>Drying</translation>
    </message>
    <message>
        <source>Pusti</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Pauza</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Brzina</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>Iz fajla</source>
        <translation>From the file</translation>
    </message>
    <message>
        <source>Trendovi</source>
        <translation>Trends</translation>
    </message>
    <message>
        <source>Otvori program sušenja...</source>
        <translation>Open kiln run...</translation>
    </message>
    <message>
        <source>Program sušenja</source>
        <translation>Kiln run</translation>
    </message>
    <message>
        <source>Još nema zapisa. Otvorite program sušenja (%1 → %2) i pustite ga (%1 → %3); trendovi se beleže dok traje.</source>
        <translation>Nothing recorded yet. Open a kiln run (%1 → %2) and play it (%1 → %3); trends are recorded while it runs.</translation>
    </message>
</context>
<context>
    <name>qvs::TModuleBar</name>
    <message>
        <source>Dodaj modul</source>
        <translation>Add module</translation>
    </message>
    <message>
        <source>Ukloni izabrani modul</source>
        <translation>Remove the selected module</translation>
    </message>
    <message>
        <source>ništa</source>
        <translation>none</translation>
    </message>
    <message>
        <source>emc</source>
        <translation>emc</translation>
    </message>
    <message>
        <source>temp drveta</source>
        <translation>wood temp</translation>
    </message>
    <message>
        <source>nema</source>
        <translation>none on this type</translation>
    </message>
    <message>
        <source>Modul %1</source>
        <translation>Module %1</translation>
    </message>
    <message>
        <source>Adresa: %1 (0x%2 na liniji)</source>
        <translation>Address: %1 (0x%2 on the line)</translation>
    </message>
    <message>
        <source>Tip: %1</source>
        <translation>Type: %1</translation>
    </message>
    <message>
        <source>Dodatak: %1</source>
        <translation>Add-on: %1</translation>
    </message>
    <message>
        <source>Stanje: radi</source>
        <translation>State: running</translation>
    </message>
    <message>
        <source>Stanje: ne radi, na istom bajtu već odgovara drugi modul</source>
        <translation>State: not running, another module already answers on the same byte</translation>
    </message>
    <message>
        <source>Samo za ovo pokretanje: ne čuva se u podešavanjima</source>
        <translation>For this run only: not saved in the settings</translation>
    </message>
</context>
</TS>
