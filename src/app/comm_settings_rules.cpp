/*
 * Holds the communication dialog's rules that need no widgets. ArrangeCommPanels stacks the
 * visible panels, and CommDialogClientHeight sizes the dialog from that stack. ReadPortChoices
 * fills three parallel vectors that ChosenPort reads by the same item index. ApplyCommValues
 * compares the values with the record before CopyCommValues overwrites it, so the order of its two
 * calls matters.
 */
#include "app/comm_settings_rules.h"

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "comm/port_list.h"
#include "comm/serial_port.h"
#include "comm/virtual_port.h"
#include "common/trim.h"
#include "settings/ini_file.h"

namespace qvs {

namespace {

// Default heights in TCommPanel order, one per panel; ArrangeCommPanels replaces cpRedir's value
// according to whether the mask row shows.
constexpr std::array<int, cpCount> PanelHeights = {55, 25, 50, 25, 25, 25, 75, 25, 25, 75, 25, 75, 25};

// The flag order must follow TCommPanel, because ArrangeCommPanels reads this array and
// PanelHeights with the same index.
std::array<bool, cpCount> PanelFlags(const TCommSetupB& b) {
    return {b.TypeComE, b.COMPortE,  b.TCPHostE,  b.AddressE, b.MAddressE, b.BaudRateE, b.PDSE,
            b.TimeOutE, b.RetryingE, b.WaitTimeE, b.ScanPerE, b.RedirectE, b.SimplComE};
}

// Copies the trimmed view into an owned string, so the result does not point into the argument.
std::string Trimmed(const std::string& text) { return std::string(Trim(text, ControlAndBlank)); }

// Blanks and control characters around the text are dropped first; nullopt when what is left is
// not an integer for ParseIniInteger.
std::optional<std::int32_t> ParseMask(const std::string& text) { return ParseIniInteger(Trimmed(text)); }

}  // namespace

TCommPanelLayout ArrangeCommPanels(const TCommSetupB& enabled, bool showAll) {
    TCommPanelLayout layout;
    const auto flags = PanelFlags(enabled);
    for (int i = 0; i < cpCount; ++i) {
        // showAll makes every panel visible whatever its flag says.
        layout.Visible[i] = flags[i] || showAll;
        layout.Height[i] = PanelHeights[i];
    }
    // The mask row follows the mask panel's flag (MAddressE), not RedirectE.
    layout.RedirMaskVisible = enabled.MAddressE || showAll;
    // The redirect panel is 75 high with its mask row and 50 without it.
    layout.Height[cpRedir] = layout.RedirMaskVisible ? 75 : 50;

    int position = 0;
    // cpTip starts 20 above the client area, so with its height of 55 the next visible panel
    // starts at 35; when cpTip is hidden, the first visible panel starts at 0.
    if (layout.Visible[cpTip]) {
        layout.Top[cpTip] = -20;
        position = -20 + layout.Height[cpTip];
    }
    for (int i = cpTip + 1; i < cpCount; ++i) {
        if (!layout.Visible[i]) continue;
        layout.Top[i] = position;
        position += layout.Height[i];
    }
    // For example, with only cpTip and cpCom visible, Bottom is -20 + 55 + 25 = 60.
    layout.Bottom = position;
    return layout;
}

int CommDialogClientHeight(int groupBoxTop, const TCommPanelLayout& layout, int okButtonHeight) {
    // The sum is a plain pixel count: a top of 16, a Bottom of 60 and a 25-high button give 134.
    return groupBoxTop + layout.Bottom + okButtonHeight + 33;
}

int CommDialogScaled(int clientWidth, int numerator) {
    // Multiplies before dividing, in int, so the truncation comes last: a client width of 380 with
    // numerator 50 gives 100.
    return clientWidth * numerator / CommDialogDesignWidth;
}

std::string PortStateText(std::uint8_t code) {
    switch (code) {
        case psDisabled:
            return "disabled";
        case psFree:
            return "free";
        case psUsed:
            return "used";
        case psDisconnected:
            return "disconnected";
        default:
            return "---";
    }
}

int PortDropDownWidth(int widestItem, int boxWidth, int itemCount, int scrollBarWidth) {
    int width = widestItem + 8;
    // When the padded widest item fits, the box's width is returned and no scroll bar width is
    // added, however many items there are.
    if (width <= boxWidth) return boxWidth;
    // Only more than MaxVisiblePorts items add the scroll bar: 8 items do not, 9 do.
    if (itemCount > MaxVisiblePorts) width += scrollBarWidth;
    return width;
}

TPortChoices ReadPortChoices(const TPortListing& listing) {
    TPortChoices choices;
    // Items are listed only when both Open and Enum are set and Open succeeds; otherwise only the
    // virtual port entry can follow.
    if (listing.Open && listing.Open() && listing.Enum) {
        std::string display;
        std::string port;
        std::uint8_t status = 0;
        // Indexes start at 0 and go up by one until Enum returns false; each item adds one entry
        // to all three vectors, so they stay the same length.
        for (std::uint32_t index = 0; listing.Enum(index, display, port, status); ++index) {
            choices.DisplayTexts.push_back(Trimmed(display));
            choices.PortNames.push_back(Trimmed(port));
            choices.PortStates.push_back(PortStateText(status));
        }
    }
    // Close runs whenever it is set, also when Open was missing or failed.
    if (listing.Close) listing.Close();
    // The built-in virtual port is always on offer where there is one: no adapter or socat needed to try a master.
    if (!VirtualPortSupported) return choices;
    choices.DisplayTexts.push_back(VirtualPortChoiceText);
    choices.PortNames.push_back(DefaultVirtualPortName());
    // The virtual entry is marked "free", so ChosenPort accepts it when it is picked.
    choices.PortStates.push_back("free");
    return choices;
}

std::string DefaultVirtualPortName() {
#ifdef _WIN32
    return {};
#else
    // The runtime folder is used only when it holds an absolute path; otherwise the link goes to
    // /tmp, and its name carries the user id.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string link = runtime != nullptr && runtime[0] == '/'
                                 ? std::string(runtime) + "/ttyQVS"
                                 : "/tmp/ttyQVS-" + std::to_string(::getuid());
    return std::string(VirtualPortPrefix) + link;
#endif
}

std::string ChosenPort(const TPortChoices& choices, int index, const std::string& currentPort) {
    // A negative index, meaning no item was picked, keeps the current port.
    if (index < 0) return currentPort;
    const auto at = static_cast<std::size_t>(index);
    // Both vectors are checked, because a TPortChoices filled by other code need not have them the
    // same length.
    if (at >= choices.PortStates.size() || at >= choices.PortNames.size()) return currentPort;
    // The state text is compared as it stands, so only an entry whose text is exactly "free" is
    // taken.
    if (choices.PortStates[at] != "free") return currentPort;
    return Trimmed(choices.PortNames[at]);
}

TCommChanges CompareCommValues(const TCommDialogValues& v, const TCommSetup& setup) {
    const TLineSettings line = setup.LineSettings();
    TCommChanges changes;
    // Address, the masks, the waits, the scan period, redirect and SimplCom are not compared, so
    // changing only those sets neither flag.
    changes.Params = v.TypeCom != setup.TypeCom || v.COMPort != line.COMPort || v.TCPHost != setup.TCPHost ||
                     v.TCPPort != setup.TCPPort || v.Baud != line.Baud || v.Retrying != setup.Retrying ||
                     v.Parity != line.Parity || v.DataBits != line.DataBits || v.StopBits != line.StopBits;
    changes.Timeouts = v.TimeOut != setup.TimeOut;
    return changes;
}

std::optional<std::string> CopyCommValues(const TCommDialogValues& v, TCommSetup& setup) {
    // Both masks are checked before anything is copied, so a bad text never leaves the
    // record half changed.
    const auto mask = ParseMask(v.MAddress);
    // The plain mask is checked first, so when both texts are bad the result names "Maska".
    if (!mask) return std::string(MaskFieldCaption);
    const auto redirectMask = ParseMask(v.MRedirectAddress);
    if (!redirectMask) return std::string(RedirectMaskFieldCaption);

    setup.TypeCom = v.TypeCom;
    setup.TCPHost = v.TCPHost;
    setup.TCPPort = v.TCPPort;
    setup.Address = static_cast<std::uint8_t>(v.Address);
    // The cast keeps only the low 8 bits: a mask text of 300 is stored as 44.
    setup.MAddress = static_cast<std::uint8_t>(*mask);
    setup.SetLineSettings({v.COMPort, v.Baud, v.Parity, v.DataBits, v.StopBits});
    setup.TimeOut = static_cast<std::uint16_t>(v.TimeOut);
    setup.Retrying = static_cast<std::uint8_t>(v.Retrying);
    setup.WaitBeforeReceive = static_cast<std::uint16_t>(v.WaitBeforeReceive);
    setup.WaitBeforeSend = static_cast<std::uint16_t>(v.WaitBeforeSend);
    setup.RepeatWait = static_cast<std::uint8_t>(v.RepeatWait);
    setup.ScanPeriod = static_cast<std::uint16_t>(v.ScanPeriod);
    setup.EnableRedirect = v.EnableRedirect;
    setup.RedirectAddress = static_cast<std::uint8_t>(v.RedirectAddress);
    setup.MRedirectAddress = static_cast<std::uint8_t>(*redirectMask);
    setup.SimplCom = v.SimplCom;
    return std::nullopt;
}

TCommApplyResult ApplyCommValues(const TCommDialogValues& values, TCommSetup& setup) {
    TCommApplyResult result;
    // Must run before the copy, which would otherwise leave nothing to compare against.
    const TCommChanges changes = CompareCommValues(values, setup);
    result.BadField = CopyCommValues(values, setup);
    // With a bad field, Changes stays false on both counts and the record is left unchanged.
    if (!result.BadField) result.Changes = changes;
    return result;
}

}  // namespace qvs
