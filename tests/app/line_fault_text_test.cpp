/*
 * Checks LineFaultText, which builds the message for a failed serial-line step from its stage,
 * errno value and port name. Each message starts with "Port <name>: ", then a reason picked from
 * the error and stage. A missing folder of a virtual port and a known holder of a busy port get
 * their own wording.
 */
#include "app/line_fault_text.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace qvs {
namespace {

TEST(LineFaultText, EachReasonSaysWhatFailedAndWhatToDo) {
    const struct {
        const char* name;
        TLineStage stage;
        int error;
        const char* says;
    } rows[] = {
        {"missing_device", TLineStage::Open, ENOENT, "uređaj ne postoji"},
        {"permission_names_the_group_fix", TLineStage::Open, EACCES, "grupu dialout"},
        {"held_by_another_program", TLineStage::Open, EBUSY, "port drži drugi program"},
        {"not_a_serial_port", TLineStage::Open, ENOTTY, "ne prihvata podešavanja linije"},
        {"settings_refused", TLineStage::Configure, EINVAL, "ne prihvata podešavanja linije"},
        {"adapter_pulled_out_while_reading", TLineStage::Read, EIO, "uređaj je nestao"},
        {"adapter_pulled_out_while_writing", TLineStage::Write, ENXIO, "uređaj je nestao"},
        {"answer_stuck_in_the_queue", TLineStage::Write, ETIMEDOUT, "u roku za slanje"},
        {"virtual_port_over_a_file", TLineStage::Open, EEXIST, "nije simbolička veza"},
    };
    // SCOPED_TRACE attaches the row name to every failure inside the loop.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TLineFault fault;
        fault.Stage = row.stage;
        fault.Error = row.error;
        fault.Port = "/dev/ttyUSB0";
        const std::string text = LineFaultText(fault);
        // rfind starting at position 0 can only match at the start, so this checks a prefix.
        EXPECT_EQ(text.rfind("Port /dev/ttyUSB0: ", 0), 0u) << text;
        EXPECT_NE(text.find(row.says), std::string::npos) << text;
    }
}

// The virtual port makes its own link, so a missing name there is a missing folder, not an adapter.
TEST(LineFaultText, AMissingFolderOfTheVirtualPortIsNamed) {
    TLineFault fault;
    fault.Stage = TLineStage::Open;
    fault.Error = ENOENT;
    // The pty: prefix marks the virtual port, so ENOENT is classed as NoFolder and the message
    // names the link's folder instead of a missing adapter.
    fault.Port = "pty:/tmp/no-such-folder/qvs";
    EXPECT_EQ(fault.Kind(), TLineFaultKind::NoFolder);
    const std::string text = LineFaultText(fault);
    EXPECT_NE(text.find("folder /tmp/no-such-folder ne postoji"), std::string::npos) << text;
    EXPECT_EQ(text.find("adapter"), std::string::npos) << text;
}

TEST(LineFaultText, HolderIsNamedWhereKnown) {
    TLineFault fault;
    fault.Stage = TLineStage::Open;
    fault.Error = EBUSY;
    fault.Port = "COM1";
    // Without a holder pid the process part is left out.
    EXPECT_EQ(LineFaultText(fault).find("proces"), std::string::npos);
    fault.HolderPid = 4321;
    fault.HolderName = "minicom";
    // With both pid and name known they appear together in parentheses.
    EXPECT_NE(LineFaultText(fault).find("(proces 4321 minicom)"), std::string::npos);
}

}  // namespace
}  // namespace qvs
