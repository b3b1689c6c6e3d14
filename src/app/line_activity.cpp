/*
 * ShowState turns the communication thread's reports into pending flags and delay captions.
 * LampTick, once per lamp tick, lights the lamps from those flags and clears them.
 */
#include "app/line_activity.h"

namespace qvs {

std::string DelayNCaption(std::uint16_t ms) { return "N= " + std::to_string(ms) + " ms"; }

std::string DelayRCaption(std::uint16_t ms) { return "R= " + std::to_string(ms) + " ms"; }

void TLineActivity::ShowState(const TComReport& report) {
    switch (report.State) {
        case csIdle:
            rxFlag_ = txFlag_ = faultFlag_ = false;
            break;
        case csOpen:
        case csRxError:
        case csSent:
            if (delayCaptionsShown_) delayN_ = DelayNCaption(report.DelayN);
            break;
        case csAnswer:
            rxFlag_ = true;
            if (delayCaptionsShown_) delayR_ = DelayRCaption(report.DelayR);
            break;
        case csSend:
            txFlag_ = true;
            break;
        case csFault:
            faultFlag_ = true;
            break;
        case csRetryWait:
        case csReceive:
            break;
    }
}

// An answer wins over a fault and clears it. A fault with no answer shows yellow on the receive
// lamp and stays pending, so the transmit lamp shows it too unless a send came, and it is cleared
// only there.
void TLineActivity::LampTick() {
    rxLamp_.Lit = false;
    if (rxFlag_) {
        rxLamp_ = {TLampColour::Red, true};
        rxFlag_ = false;
        faultFlag_ = false;
    } else if (faultFlag_) {
        rxLamp_ = {TLampColour::Yellow, true};
    }

    txLamp_.Lit = false;
    if (txFlag_) {
        txLamp_ = {TLampColour::Lime, true};
        txFlag_ = false;
    } else if (faultFlag_) {
        txLamp_ = {TLampColour::Yellow, true};
        faultFlag_ = false;
    }
}

}  // namespace qvs
