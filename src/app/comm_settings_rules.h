#pragma once

// What the communication settings dialog decides without widgets: which panels it shows and
// where, how wide its controls and port list are, which ports the user may take, and how the
// accepted values are checked, compared with the record in use and copied into it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_records.h"

namespace qvs {

// Width the dialog's control positions are given in; they scale with its client width.
inline constexpr int CommDialogDesignWidth = 190;
// Ports the drop-down shows before it needs a scroll bar.
inline constexpr int MaxVisiblePorts = 8;

// Panels of the group box in their stacking order; cpTip is the connection type choice.
enum TCommPanel : int {
    cpTip,
    cpCom,
    cpTcp,
    cpAdresa,
    cpMAdresa,
    cpBaud,
    cpData,
    cpTimeOut,
    cpRetrying,
    cpWait,
    cpScanPer,
    cpRedir,
    cpSimple,
    cpCount,
};

// Where each panel stands inside the group box's client area (y may be negative for cpTip).
struct TCommPanelLayout {
    std::array<bool, cpCount> Visible{};
    std::array<int, cpCount> Top{};
    std::array<int, cpCount> Height{};
    bool RedirMaskVisible = false;  // the "R maska" row of the redirect panel
    int Bottom = 0;                 // running position below the last visible panel
};

// Visibility from the CommSetupB flags (or all panels with showAll) and the stacking rule.
TCommPanelLayout ArrangeCommPanels(const TCommSetupB& enabled, bool showAll);
// Client height of the dialog: group box top + panels + OK button + 33.
int CommDialogClientHeight(int groupBoxTop, const TCommPanelLayout& layout, int okButtonHeight);
// Left or width of a control for the dialog's client width: width x numerator / 190.
int CommDialogScaled(int clientWidth, int numerator);

// "disabled", "free", "used", "disconnected", anything else "---".
std::string PortStateText(std::uint8_t code);
// Width of the port drop-down: the widest item + 8, plus a scroll bar when there are more than 8
// items; the box's own width when the items fit into it.
int PortDropDownWidth(int widestItem, int boxWidth, int itemCount, int scrollBarWidth);

// The port listing the dialog reads; tests replace it with a fixed list.
struct TPortListing {
    std::function<bool()> Open;
    std::function<bool(std::uint32_t index, std::string& displayName, std::string& portName,
                       std::uint8_t& status)>
        Enum;
    std::function<bool()> Close;

    static TPortListing System();
};

// One port listing as the drop-down shows it; indexes match the box's items.
struct TPortChoices {
    std::vector<std::string> DisplayTexts;
    std::vector<std::string> PortNames;
    std::vector<std::string> PortStates;
};
// Reads the listing (names trimmed of blanks and control characters); empty when it cannot be
// opened. The listing is always closed again.
// The listed ports, then the built-in virtual port where the system has one (not on Windows).
TPortChoices ReadPortChoices(const TPortListing& listing);

// The port list's entry for the built-in virtual port.
inline constexpr const char* VirtualPortChoiceText = "Virtuelni port (pseudo-terminal)";
// "pty:" and a link in the user's runtime folder (or /tmp when there is none); empty on Windows.
std::string DefaultVirtualPortName();
// The port the dialog accepts after the user picks item index: its name when it is "free",
// otherwise (used, disabled, no entry for the index) the current one.
std::string ChosenPort(const TPortChoices& choices, int index, const std::string& currentPort);

// The dialog's editable values, as its controls hold them when the user accepts.
struct TCommDialogValues {
    std::int32_t TypeCom = 0;
    std::string COMPort;
    std::string TCPHost;
    std::string TCPPort;
    int Address = 0;
    std::string MAddress;  // the mask texts, converted on accept
    std::string Baud;
    int TimeOut = 0;
    int Retrying = 0;
    std::string Parity;
    std::string DataBits;
    std::string StopBits;
    int WaitBeforeReceive = 0;
    int WaitBeforeSend = 0;
    int RepeatWait = 0;
    int ScanPeriod = 0;
    bool EnableRedirect = false;
    int RedirectAddress = 0;
    std::string MRedirectAddress;
    bool SimplCom = false;
};

struct TCommChanges {
    bool Params = false;    // the connection must be reopened
    bool Timeouts = false;  // the time-outs must be re-applied
};

// Which requests the accepted values call for, compared with the record in use.
TCommChanges CompareCommValues(const TCommDialogValues& values, const TCommSetup& setup);

// Mask field captions, used to name a field whose text is not an integer.
inline constexpr const char* MaskFieldCaption = "Maska";
inline constexpr const char* RedirectMaskFieldCaption = "R maska";

// Copies the values into setup, numbers cut to their fields' widths. When a mask text is not an
// integer nothing is copied and the result names the field ("Maska" or "R maska").
std::optional<std::string> CopyCommValues(const TCommDialogValues& values, TCommSetup& setup);

// Closing the dialog with OK: what changed, then the copy. BadField as CopyCommValues reports it;
// Changes are then not set.
struct TCommApplyResult {
    std::optional<std::string> BadField;
    TCommChanges Changes;
};
TCommApplyResult ApplyCommValues(const TCommDialogValues& values, TCommSetup& setup);

}  // namespace qvs
