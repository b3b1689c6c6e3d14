#pragma once

#include <cstdint>
#include <string>

#include "comm/com_thread.h"

namespace qvs {

// Captions of the connect button: it shows what a click will ask for.
inline constexpr const char* ConnectCaption = "Konekt";
inline constexpr const char* DisconnectCaption = "Diskonekt";
// Caption of a delay label before its first figure.
inline constexpr const char* DelayCaptionInitial = "D= ms";

// "N= 12 ms" and "R= 3 ms".
std::string DelayNCaption(std::uint16_t ms);
std::string DelayRCaption(std::uint16_t ms);

enum class TLampColour : std::uint8_t { Red, Lime, Yellow };

// A lamp keeps its colour while it is dark, so it shows dimmed in its last colour.
struct TLamp {
    TLampColour Colour;
    bool Lit;

    bool operator==(const TLamp&) const = default;
};

// The line's activity between two lamp ticks, gathered from the communication thread's
// state reports, and the lamps and delay captions they give. Main thread only: the window
// paints what this decides.
class TLineActivity {
public:
    // One state report of the communication thread.
    void ShowState(const TComReport& report);

    // One lamp tick (every 50 ms): each lamp is lit for the tick after its event.
    void LampTick();

    // The delay captions follow the reports only while they are shown (with the log panel);
    // hidden, they keep their last text.
    void SetDelayCaptionsShown(bool shown) { delayCaptionsShown_ = shown; }
    bool DelayCaptionsShown() const { return delayCaptionsShown_; }

    const TLamp& RxLamp() const { return rxLamp_; }
    const TLamp& TxLamp() const { return txLamp_; }
    const std::string& DelayN() const { return delayN_; }
    const std::string& DelayR() const { return delayR_; }

    bool RxFlag() const { return rxFlag_; }
    bool TxFlag() const { return txFlag_; }
    bool FaultFlag() const { return faultFlag_; }

private:
    bool rxFlag_ = false;
    bool txFlag_ = false;
    bool faultFlag_ = false;
    bool delayCaptionsShown_ = false;
    TLamp rxLamp_{TLampColour::Red, true};
    TLamp txLamp_{TLampColour::Lime, true};
    std::string delayN_ = DelayCaptionInitial;
    std::string delayR_ = DelayCaptionInitial;
};

}  // namespace qvs
