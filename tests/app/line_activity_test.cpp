/*
 * Checks TLineActivity, which turns the communication states the line reports into two lamps and
 * two delay captions. ShowState gathers receive, transmit and fault flags between ticks, and
 * LampTick turns them into each lamp's colour and lit state. A lamp lit on one tick goes dark on
 * the next unless new activity arrived, keeping its colour. Delay captions follow reports only
 * while they are set to be shown.
 */
#include "app/line_activity.h"

#include <gtest/gtest.h>

namespace qvs {
namespace {

const TLamp RedLit{TLampColour::Red, true};
const TLamp LimeLit{TLampColour::Lime, true};
const TLamp YellowLit{TLampColour::Yellow, true};

// The given state and delays go into the report; the remaining fields are false and empty.
TComReport Report(TComState state, std::uint16_t delayN = 0, std::uint16_t delayR = 0) {
    return {state, delayN, delayR, false, {}};
}

void Show(TLineActivity& line, std::initializer_list<TComState> states) {
    for (TComState s : states) line.ShowState(Report(s));
}

TEST(Lamps, AnsweredRequestLightsReceiveThenTransmit) {
    TLineActivity line;
    line.LampTick();
    EXPECT_FALSE(line.RxLamp().Lit);
    EXPECT_FALSE(line.TxLamp().Lit);

    // csReceive followed by csAnswer counts as reception, so only the receive lamp lights, red.
    Show(line, {csReceive, csAnswer});
    line.LampTick();
    EXPECT_EQ(line.RxLamp(), RedLit);
    EXPECT_FALSE(line.TxLamp().Lit);

    // The next tick sees only sending: transmit lights lime, while receive keeps its red colour
    // but goes dark.
    Show(line, {csSend, csSent, csReceive});
    line.LampTick();
    EXPECT_EQ(line.RxLamp(), (TLamp{TLampColour::Red, false}));
    EXPECT_EQ(line.TxLamp(), LimeLit);

    // No activity since the last tick, so both lamps go out.
    line.LampTick();
    EXPECT_FALSE(line.RxLamp().Lit);
    EXPECT_FALSE(line.TxLamp().Lit);
}

TEST(Lamps, WholeExchangeWithinOneTickLightsBoth) {
    TLineActivity line;
    Show(line, {csReceive, csAnswer, csSend, csSent, csReceive});
    line.LampTick();
    EXPECT_EQ(line.RxLamp(), RedLit);
    EXPECT_EQ(line.TxLamp(), LimeLit);
}

TEST(Lamps, FaultLightsBothYellowForOneTick) {
    TLineActivity line;
    // Connecting to a free port passes through one fault before the open.
    Show(line, {csRetryWait, csFault, csRetryWait, csOpen, csReceive});
    line.LampTick();
    EXPECT_EQ(line.RxLamp(), YellowLit);
    EXPECT_EQ(line.TxLamp(), YellowLit);
    line.LampTick();
    EXPECT_EQ(line.RxLamp(), (TLamp{TLampColour::Yellow, false}));
    EXPECT_EQ(line.TxLamp(), (TLamp{TLampColour::Yellow, false}));
}

TEST(Lamps, ReceptionWinsOverAFaultInTheSameTick) {
    TLineActivity line;
    // An answer in the same tick clears the fault flag, so the transmit lamp stays dark.
    Show(line, {csFault, csAnswer});
    line.LampTick();
    EXPECT_EQ(line.RxLamp(), RedLit);
    EXPECT_FALSE(line.TxLamp().Lit);
    EXPECT_FALSE(line.FaultFlag());
}

TEST(Lamps, TransmissionWinsTheTransmitLampOnly) {
    TLineActivity line;
    // Sending takes only the transmit lamp; the fault still colours the receive lamp yellow.
    Show(line, {csSend, csFault});
    line.LampTick();
    EXPECT_EQ(line.RxLamp(), YellowLit);
    EXPECT_EQ(line.TxLamp(), LimeLit);
}

TEST(Lamps, IdleClearsPendingActivity) {
    TLineActivity line;
    // csIdle drops every pending flag before the tick comes.
    Show(line, {csAnswer, csSend, csFault, csIdle});
    EXPECT_FALSE(line.RxFlag() || line.TxFlag() || line.FaultFlag());
    line.LampTick();
    EXPECT_FALSE(line.RxLamp().Lit);
    EXPECT_FALSE(line.TxLamp().Lit);
}

TEST(DelayCaptions, FollowReportsOnlyWhileShown) {
    TLineActivity line;
    // Captions are not shown yet, so both keep their empty text.
    line.ShowState(Report(csSent, 12, 3));
    line.ShowState(Report(csAnswer, 12, 3));
    EXPECT_EQ(line.DelayN(), "D= ms");
    EXPECT_EQ(line.DelayR(), "D= ms");

    line.SetDelayCaptionsShown(true);
    // csAnswer sets only the R caption, from the report's second delay.
    line.ShowState(Report(csAnswer, 40, 7));
    EXPECT_EQ(line.DelayR(), "R= 7 ms");
    EXPECT_EQ(line.DelayN(), "D= ms");
    // csOpen, csRxError and csSent each set the N caption from the first delay; 65535, the largest
    // uint16_t, is written in full.
    for (TComState s : {csOpen, csRxError, csSent}) {
        line.ShowState(Report(s, 65535, 1));
        EXPECT_EQ(line.DelayN(), "N= 65535 ms") << s;
    }
    EXPECT_EQ(line.DelayR(), "R= 7 ms");

    // Hiding the captions freezes them at their last text.
    line.SetDelayCaptionsShown(false);
    line.ShowState(Report(csSent, 1, 1));
    EXPECT_EQ(line.DelayN(), "N= 65535 ms");
}

}  // namespace
}  // namespace qvs
