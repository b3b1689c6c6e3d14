/*
 * Builds the run log's texts for a line: faults, master notices, the network warning, recovery and
 * a baud text that is not a number. LineFaultText chooses its words by the fault's kind, and for
 * most kinds it appends the failing stage and the system's own reason for the error code. Where a
 * path is shown, the virtual port's prefix is stripped from it.
 */
#include "app/line_fault_text.h"

#include <cstring>

#ifdef _WIN32
#include "common/win_error_text.h"
#endif

namespace qvs {

namespace {

// The code is GetLastError's on Windows, errno's elsewhere.
std::string SystemReason(int error) {
    // Code 0 gives an empty reason; on Windows the code is passed on as unsigned.
    if (error == 0) return {};
#ifdef _WIN32
    return WinErrorText(static_cast<std::uint32_t>(error));
#else
    return std::strerror(error);
#endif
}

// TLineStage::None and any value outside the cases give an empty stage word.
std::string Stage(TLineStage stage) {
    switch (stage) {
        case TLineStage::Open:
            return "otvaranje";
        case TLineStage::Configure:
            return "podešavanje";
        case TLineStage::Read:
            return "prijem";
        case TLineStage::Write:
            return "slanje";
        case TLineStage::None:
            break;
    }
    return "";
}

// The virtual port's path is what the user typed after the prefix.
std::string ShownPath(const std::string& port) {
    const std::string prefix(VirtualPortPrefix);
    // rfind at position 0 is a prefix test, so only a leading prefix is stripped and any other
    // name comes back whole.
    return port.rfind(prefix, 0) == 0 ? port.substr(prefix.size()) : port;
}

}  // namespace

std::string LineNoticeText(const std::string& port, const TLineNotice& notice) {
    const std::string head = "Linija " + port + ": master " + notice.Peer;
    // A kind outside the cases falls through to the head alone.
    switch (notice.Kind) {
        case TLineNotice::MasterConnected:
            return head + " je povezan.";
        case TLineNotice::MasterLeft:
            return head + " je prekinuo vezu.";
        case TLineNotice::MasterRefusedBusy:
            return head + " je odbijen: drugi master je već povezan.";
        case TLineNotice::MasterRefusedNotAllowed:
            return head + " je odbijen: njegova adresa nije među dozvoljenim (--line-allow).";
        case TLineNotice::SettingsDiffer:
            return head + " radi sa " + notice.MasterSettings + ", a linija je podešena na " +
                   notice.LineSettings + ": modul čita šum i ne odgovara.";
        case TLineNotice::SettingsAgree:
            return head + " sada radi sa podešavanjima linije (" + notice.LineSettings + ").";
    }
    return head;
}

std::string NetworkLineWarning(const std::string& port, bool allowListGiven) {
    const auto address = ParseNetworkPortName(port);
    // Empty for a name that is not a network port and for a loopback host; otherwise the wording
    // depends on whether --line-allow limits which masters are taken.
    if (!address || IsLoopbackHost(address->Host)) return {};
    if (allowListGiven) {
        return "Upozorenje: linija " + port +
               " je dostupna i drugim računarima, a TCP linija nema token; primaju se samo masteri "
               "sa adresa koje --line-allow dozvoljava.";
    }
    return "Upozorenje: linija " + port +
           " je dostupna celoj mreži, a TCP linija nema token: svaki računar koji do nje stigne može "
           "da je koristi. Ograničite je sa --line-allow CIDR.";
}

std::string LineFaultText(const TLineFault& fault) {
    const std::string head = "Port " + fault.Port + ": ";
    // Built for every kind, but the Busy and NotALink texts leave it off.
    const std::string reason = " (" + Stage(fault.Stage) + ": " + SystemReason(fault.Error) + ")";
    switch (fault.Kind()) {
        case TLineFaultKind::None:
            return "";
        case TLineFaultKind::NoDevice:
            return head + "uređaj ne postoji. Proverite ime porta i da li je adapter priključen." + reason;
        case TLineFaultKind::Permission:
            return head +
                   "pristup nije dozvoljen. Dodajte korisnika u grupu dialout (sudo usermod -aG dialout "
                   "$USER), "
                   "pa se odjavite i ponovo prijavite." +
                   reason;
        case TLineFaultKind::Busy: {
            std::string holder;
            // The holder is named only when a process id is known. Id 1234 with name x gives "
            // (proces 1234 x)", and an empty name leaves just the id.
            if (fault.HolderPid != 0) {
                holder = " (proces " + std::to_string(fault.HolderPid) +
                         (fault.HolderName.empty() ? std::string() : " " + fault.HolderName) + ")";
            }
            return head + "port drži drugi program" + holder +
                   ". Zatvorite taj program ili izaberite drugi port.";
        }
        case TLineFaultKind::Unsupported:
            return head +
                   "uređaj ne prihvata podešavanja linije. Proverite da li je to serijski port i izaberite "
                   "drugu brzinu, paritet, broj bita podataka ili stop bitova." +
                   reason;
        case TLineFaultKind::Gone:
            return head +
                   "uređaj je nestao (adapter izvučen?). Priključite ga ponovo; veza se sama obnavlja." +
                   reason;
        case TLineFaultKind::NotALink:
            return head + "na putanji " + ShownPath(fault.Port) +
                   " već postoji datoteka koja nije simbolička veza. Izaberite drugu putanju ili uklonite "
                   "datoteku.";
        case TLineFaultKind::NoFolder: {
            const std::string path = ShownPath(fault.Port);
            const std::size_t slash = path.find_last_of('/');
            // a/b/c gives a/b, /c gives /, and a bare name gives the current folder.
            const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
            return head + "folder " + folder + " ne postoji. Napravite ga ili izaberite drugu putanju." + reason;
        }
        case TLineFaultKind::Timeout:
            return head + "odgovor nije izašao na liniju u roku za slanje. Proverite adapter i vezu." +
                   reason;
        case TLineFaultKind::Other:
            break;
    }
    // TLineFaultKind::Other, and any kind outside the cases, gets the general text with the
    // reason.
    return head + "greška na liniji." + reason;
}

std::string LineWorksAgainText(const std::string& port) { return "Port " + port + ": veza ponovo radi."; }

std::string BaudNotNumberText(const std::string& baudText) {
    return "Brzina \"" + baudText + "\" nije broj: koristi se 57600.";
}

}  // namespace qvs
