/*
 * Tests TFormCommunications against a TCommSetup record and the TCommSetupB panel flags. FormShow
 * fills the controls from the record and shows only the flagged panels. A double click on the
 * dialog's own surface switches every panel on. Accepting copies the fields back, cut to their
 * ranges, and sets ParamsChanged or TimeoutsChanged; cancelling or a bad mask leaves the record
 * whole. The port box is rebuilt from an injected port listing at each drop-down. TTestDialog
 * stands between the dialog and the test so that nothing modal blocks.
 */
#include "ui/communications_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <tuple>
#include <vector>

#include "comm/port_list.h"
#include "ui_test_support.h"

namespace qvs {
namespace {

// One entry served by the fake listing: the text shown, the port path, and a status byte such as
// psFree.
struct TFakePort {
    std::string Display;
    std::string Port;
    std::uint8_t Status;
};

// Records the mask message instead of showing a box.
class TTestDialog : public TFormCommunications {
public:
    // OK applies the rules to record, as the session does to the line settings.
    TTestDialog(QWidget* parent, TCommSetup* record, const TCommSetupB* panels)
        : TFormCommunications(parent, record, panels) {
        // What OK does with the dialog's values: ApplyCommValues writes them into the record the
        // dialog was opened on, so tests read the outcome off that record.
        SetApply([record](const TCommDialogValues& values) { return ApplyCommValues(values, *record); });
    }
    // Each report is a pair of the mask field's caption and the text it refused, in the order they
    // came.
    std::vector<std::pair<QString, QString>> Reports;

protected:
    // Replacing the message box keeps a refused mask from opening a modal box that would stall the
    // test.
    void ReportInvalidMask(const QString& field, const QString& text) override {
        Reports.push_back({field, text});
    }
};

class CommunicationsDialogTest : public ::testing::Test {
protected:
    // The application must exist before any widget is made. The record and panel flags start from
    // their defaults, so each test states only what it changes.
    void SetUp() override {
        test::TestApp();
        setup = CommSetupDefault;
        panels = CommSetupBDefault;
    }

    // A missing or differently typed child fails the current test with its name and yields
    // nullptr.
    template <typename W>
    W* Child(TFormCommunications& dlg, const char* name) {
        W* w = dlg.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Panels are checked in this fixed order, so the vectors compared against the result must list
    // them in the same order. isHidden is used rather than isVisible so the answer holds while the
    // dialog itself is not shown.
    std::vector<std::string> VisiblePanels(TFormCommunications& dlg) {
        std::vector<std::string> shown;
        for (const char* name : {"RGTip", "PCom", "PTcp", "PAdresa", "PMAdresa", "PBaud", "PData", "PTimeOut",
                                 "PRetrying", "PWait", "PScanPer", "PRedir", "PSimple"}) {
            if (!Child<QWidget>(dlg, name)->isHidden()) shown.push_back(name);
        }
        return shown;
    }

    // The listing is three functions: open, which returns opens; fetch the i-th port, false once i
    // passes the end; and close, which counts its calls. The vector is captured by value, so it
    // outlives this call.
    void UsePorts(TFormCommunications& dlg, std::vector<TFakePort> ports, bool opens = true) {
        closes = 0;
        dlg.SetPortListing({[opens] { return opens; },
                            [ports](std::uint32_t i, std::string& d, std::string& p, std::uint8_t& s) {
                                if (i >= ports.size()) return false;
                                d = ports[i].Display;
                                p = ports[i].Port;
                                s = ports[i].Status;
                                return true;
                            },
                            [this] {
                                // Counting closes lets tests check the listing is closed once per
                                // drop-down, even when opening it failed.
                                ++closes;
                                return true;
                            }});
    }

    TCommSetup setup;
    TCommSetupB panels;
    int closes = 0;
};

TEST_F(CommunicationsDialogTest, default_panels_and_the_hidden_switch) {
    TTestDialog dlg(nullptr, &setup, &panels);
    dlg.FormShow();
    const std::vector<std::string> normal = {"PCom", "PAdresa", "PBaud", "PTimeOut"};
    EXPECT_EQ(VisiblePanels(dlg), normal);
    // Four panels of 25 each plus fixed parts of 2, 25 and 33: 2 + 100 + 25 + 33 = 160.
    EXPECT_EQ(dlg.height(), 2 + 4 * 25 + 25 + 33);

    // A double click on the dialog's own surface (here between the buttons) shows everything, a
    // second one hides it again; one on the group box does nothing.
    auto doubleClick = [&dlg](QWidget* target, QPoint at) {
        QMouseEvent e(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    };
    QWidget* groupBox = Child<QWidget>(dlg, "GBKomunikacija");
    // A double click near the group box's bottom edge lands on the group box, not the dialog, so
    // the switch stays off.
    doubleClick(groupBox, QPoint(groupBox->width() / 2, groupBox->height() - 3));
    EXPECT_FALSE(dlg.ShowAll());
    const QPoint surface(dlg.width() / 2, dlg.height() - 10);
    // Nothing may sit at this point; otherwise the event would go to a child and not test the
    // dialog's surface.
    ASSERT_EQ(dlg.childAt(surface), nullptr);
    doubleClick(&dlg, surface);
    EXPECT_TRUE(dlg.ShowAll());
    EXPECT_EQ(VisiblePanels(dlg).size(), 13u);
    EXPECT_FALSE(Child<QLabel>(dlg, "LRMAdresa")->isHidden());
    // The sum of every panel's height in VisiblePanels order plus the same frame, 570 in all. The
    // redirect panel counts 75 here, with its mask row, against 50 without it.
    EXPECT_EQ(dlg.height(),
              2 + (-20 + 55) + 25 + 50 + 25 + 25 + 25 + 75 + 25 + 25 + 75 + 25 + 75 + 25 + 25 + 33);
    // The point is taken again because the dialog's height changed.
    doubleClick(&dlg, QPoint(dlg.width() / 2, dlg.height() - 10));
    EXPECT_EQ(VisiblePanels(dlg), normal);

    // Every opening starts with the switch off.
    dlg.FormDblClick();
    dlg.FormShow();
    EXPECT_FALSE(dlg.ShowAll());
    EXPECT_EQ(VisiblePanels(dlg), normal);
}

TEST_F(CommunicationsDialogTest, redirect_panel_without_its_mask_row_is_shorter) {
    // Clearing every flag leaves only the redirect panel. Its hidden mask row makes it 50 high, so
    // the dialog is 2 + 50 + 25 + 33 = 110.
    panels = {};
    panels.RedirectE = true;
    TTestDialog dlg(nullptr, &setup, &panels);
    dlg.FormShow();
    EXPECT_EQ(VisiblePanels(dlg), std::vector<std::string>{"PRedir"});
    EXPECT_TRUE(Child<QLineEdit>(dlg, "ERMAdresa")->isHidden());
    EXPECT_TRUE(Child<QLabel>(dlg, "LRMAdresa")->isHidden());
    EXPECT_EQ(Child<QWidget>(dlg, "PRedir")->height(), 50);
    EXPECT_EQ(dlg.height(), 2 + 50 + 25 + 33);
}

TEST_F(CommunicationsDialogTest, port_box_enabled_only_for_a_disconnected_serial_port) {
    struct Case {
        const char* name;
        bool connected;
        int type;
        const char* runPort;
        bool portEnabled;
        const char* checked;
        const char* tooltipSays;  // a greyed box says why
    };
    for (const Case& c :
         {Case{"serial_disconnected", false, 0, "", true, "RGTipCOM", ""},
          Case{"serial_connected", true, 0, "", false, "RGTipCOM", "Diskonekt"},
          Case{"tcp_server", false, 1, "", false, "RGTipTCP", ""},
          Case{"virtual_port_for_the_run", false, 0, "pty:/tmp/qvs-a", false, "RGTipCOM", "samo za ovo pokretanje"}}) {
        SCOPED_TRACE(c.name);
        setup.Connected = c.connected;
        setup.TypeCom = c.type;
        TTestDialog dlg(nullptr, &setup, &panels);
        // An empty run port means none. A "pty:" path stands for a virtual port used for this run
        // only.
        dlg.SetRunPort(c.runPort);
        dlg.FormShow();
        auto* port = Child<QComboBox>(dlg, "ECOM");
        EXPECT_EQ(port->isEnabled(), c.portEnabled);
        EXPECT_TRUE(port->toolTip().contains(QString::fromUtf8(c.tooltipSays))) << port->toolTip().toStdString();
        // Only with a run port: the box shows it, and accepting leaves the stored port as it was.
        if (*c.runPort != 0) {
            EXPECT_EQ(port->currentText(), c.runPort);
            // Accepting keeps the stored port: the run's port is never saved.
            const std::string stored = setup.GetCOMPort();
            dlg.accept();
            EXPECT_EQ(setup.GetCOMPort(), stored);
        }
        EXPECT_TRUE(Child<QRadioButton>(dlg, c.checked)->isChecked());
        // In every case the type choice and both TCP fields are greyed.
        EXPECT_FALSE(Child<QWidget>(dlg, "RGTip")->isEnabled());
        EXPECT_FALSE(Child<QLineEdit>(dlg, "ETCPHost")->isEnabled());
        EXPECT_FALSE(Child<QLineEdit>(dlg, "ETCPort")->isEnabled());
    }
}

TEST_F(CommunicationsDialogTest, show_fills_the_controls_from_the_record) {
    setup.SetBaud("9600");
    setup.EnableRedirect = false;
    setup.MRedirectAddress = 64;
    TTestDialog dlg(nullptr, &setup, &panels);
    dlg.FormShow();
    auto* baud = Child<QComboBox>(dlg, "EBaud");
    // Thirteen baud items, first "x" and last "user"; the parity, port, mask and scan texts come
    // from CommSetupDefault.
    ASSERT_EQ(baud->count(), 13);
    EXPECT_EQ(baud->itemText(0), "x");
    EXPECT_EQ(baud->itemText(12), "user");
    EXPECT_EQ(baud->currentText(), "9600");
    EXPECT_EQ(Child<QComboBox>(dlg, "EParity")->currentText(), "EVEN");
    EXPECT_EQ(Child<QComboBox>(dlg, "ECOM")->currentText(), "COM1");
    EXPECT_EQ(Child<QLineEdit>(dlg, "EMAdresa")->text(), "160");
    EXPECT_EQ(Child<QLineEdit>(dlg, "EScan")->text(), "1000");
    // The checkbox texts are expected exactly, trailing blanks included.
    EXPECT_EQ(Child<QCheckBox>(dlg, "CBRedirect")->text(), "Redirect          ");
    EXPECT_EQ(Child<QCheckBox>(dlg, "CBSimple")->text(), "Simple            ");
    // The redirect fields follow the box; a click on it switches them.
    EXPECT_FALSE(Child<QLineEdit>(dlg, "ERAdresa")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(dlg, "ERMAdresa")->isEnabled());
    Child<QCheckBox>(dlg, "CBRedirect")->click();
    EXPECT_TRUE(Child<QLineEdit>(dlg, "ERAdresa")->isEnabled());
    EXPECT_TRUE(Child<QLineEdit>(dlg, "ERMAdresa")->isEnabled());
}

TEST_F(CommunicationsDialogTest, accepted_changes_set_the_request_flags) {
    struct Case {
        const char* name;
        const char* field;
        const char* text;
        bool params;
        bool timeouts;
    };
    for (const Case& c : {Case{"nothing_changed", nullptr, nullptr, false, false},
                          Case{"retry_count_reconnects", "ERetrying", "3", true, false},
                          Case{"time_out_reapplies", "ETimeout", "250", false, true},
                          Case{"address_raises_nothing", "EAdresa", "5", false, false},
                          Case{"mask_raises_nothing", "EMAdresa", "128", false, false},
                          Case{"wait_raises_nothing", "EWRec", "20", false, false}}) {
        SCOPED_TRACE(c.name);
        // A fresh record per case keeps one case's accepted edits out of the next.
        TCommSetup record = CommSetupDefault;
        TTestDialog dlg(nullptr, &record, &panels);
        dlg.FormShow();
        if (c.field) Child<QLineEdit>(dlg, c.field)->setText(c.text);
        Child<QPushButton>(dlg, "ButtonOK")->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.ParamsChanged(), c.params);
        EXPECT_EQ(dlg.TimeoutsChanged(), c.timeouts);
    }

    // Any of the four line-setting boxes changed to "other" raises ParamsChanged alone, even
    // through accept() called directly.
    for (const char* box : {"EBaud", "EParity", "EDataB", "EStopB"}) {
        SCOPED_TRACE(box);
        TCommSetup fresh = CommSetupDefault;
        TTestDialog one(nullptr, &fresh, &panels);
        one.FormShow();
        Child<QComboBox>(one, box)->setEditText("other");
        one.accept();
        EXPECT_TRUE(one.ParamsChanged());
        EXPECT_FALSE(one.TimeoutsChanged());
    }
}

TEST_F(CommunicationsDialogTest, accept_copies_every_field_cut_to_its_range) {
    TTestDialog dlg(nullptr, &setup, &panels);
    dlg.FormShow();
    Child<QLineEdit>(dlg, "EAdresa")->setText("99");
    Child<QLineEdit>(dlg, "ETimeout")->setText("fast");  // not a number: the shown number stays
    Child<QLineEdit>(dlg, "EMAdresa")->setText(" 0x10 ");
    Child<QLineEdit>(dlg, "ERMAdresa")->setText("300");
    Child<QLineEdit>(dlg, "EScan")->setText("-7");
    Child<QComboBox>(dlg, "ECOM")->setEditText("/dev/ttyUSB3");
    Child<QComboBox>(dlg, "EBaud")->setEditText("user");
    Child<QCheckBox>(dlg, "CBSimple")->setChecked(true);
    dlg.accept();
    // 99 is cut to 64. " 0x10 " is trimmed and read as hex, giving 16. 300 wraps to 300 % 256 = 44
    // rather than being cut. -7 becomes 0.
    EXPECT_EQ(setup.Address.load(), 64);
    EXPECT_EQ(setup.TimeOut.load(), 0);
    EXPECT_EQ(setup.MAddress.load(), 16);
    EXPECT_EQ(setup.MRedirectAddress.load(), 300 % 256);
    EXPECT_EQ(setup.ScanPeriod.load(), 0);
    EXPECT_EQ(setup.GetCOMPort(), "/dev/ttyUSB3");
    EXPECT_EQ(setup.GetBaud(), "user");
    EXPECT_TRUE(setup.SimplCom.load());
    // The new port and baud count as parameter changes.
    EXPECT_TRUE(dlg.ParamsChanged());
}

TEST_F(CommunicationsDialogTest, cancel_copies_nothing) {
    TTestDialog dlg(nullptr, &setup, &panels);
    dlg.FormShow();
    Child<QLineEdit>(dlg, "EAdresa")->setText("7");
    Child<QPushButton>(dlg, "ButtonCancel")->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // 1 is the default address; the typed 7 never reached the record.
    EXPECT_EQ(setup.Address.load(), 1);
}

TEST_F(CommunicationsDialogTest, mask_that_is_not_an_integer_keeps_the_dialog_open_and_the_record_whole) {
    for (const auto& [field, caption] : {std::pair{"EMAdresa", "Maska"}, std::pair{"ERMAdresa", "R maska"}}) {
        SCOPED_TRACE(field);
        TCommSetup record = CommSetupDefault;
        TTestDialog dlg(nullptr, &record, &panels);
        bool stillOpen = false;
        // ExecuteAt blocks in its own loop until the dialog closes, so the steps are queued to run
        // once that loop is going.
        QTimer::singleShot(0, &dlg, [&] {
            Child<QLineEdit>(dlg, "EAdresa")->setText("7");
            Child<QLineEdit>(dlg, field)->setText("12a");
            Child<QPushButton>(dlg, "ButtonOK")->click();
            stillOpen = dlg.isVisible();
            // A refused mask copies nothing: the address typed beside it is not stored either.
            EXPECT_EQ(record.Address.load(), 1);
            Child<QLineEdit>(dlg, field)->setText("12");
            Child<QPushButton>(dlg, "ButtonOK")->click();
        });
        // The second OK, with a valid mask, closes the dialog accepted, and only then is the
        // address 7 stored.
        EXPECT_TRUE(dlg.ExecuteAt(QPoint(40, 40)));
        EXPECT_TRUE(stillOpen);
        ASSERT_EQ(dlg.Reports.size(), 1u);
        EXPECT_EQ(dlg.Reports[0].first, caption);
        EXPECT_EQ(dlg.Reports[0].second, "12a");
        EXPECT_EQ(record.Address.load(), 7);
    }
}

TEST_F(CommunicationsDialogTest, port_list_is_rebuilt_at_every_drop_down) {
    TTestDialog dlg(nullptr, &setup, &panels);
    dlg.FormShow();
    // Blanks and tabs around the display text and the path are trimmed, so " Serial A\t" shows as
    // "Serial A".
    UsePorts(dlg, {{" Serial A\t", "/dev/ttyS0 ", psFree},
                   {"USB B", "/dev/ttyUSB0", psUsed},
                   {"Off C", "/dev/ttyS1", psDisabled},
                   {"Odd D", "/dev/ttyS2", psNoFlags}});
    auto* box = Child<QComboBox>(dlg, "ECOM");
    dlg.ECOMDropDown();
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(box->count(), 5);  // the listed ports, then the built-in virtual port
    EXPECT_EQ(box->itemText(0), "Serial A");
    EXPECT_EQ(box->itemText(4), VirtualPortChoiceText);
    // psNoFlags reads "---", and the virtual port added last counts as free.
    EXPECT_EQ(dlg.PortChoices().PortStates,
              (std::vector<std::string>{"free", "used", "disabled", "---", "free"}));
    EXPECT_EQ(box->currentText(), "COM1");

    // A port that is not free is not taken; the box shows the current one again.
    dlg.ECOMSelect(1);
    EXPECT_EQ(dlg.CurrentPort(), "COM1");
    EXPECT_EQ(box->currentText(), "COM1");
    dlg.ECOMSelect(0);
    EXPECT_EQ(dlg.CurrentPort(), "/dev/ttyS0");
    EXPECT_EQ(box->currentText(), "/dev/ttyS0");
    dlg.ECOMSelect(2);
    EXPECT_EQ(dlg.CurrentPort(), "/dev/ttyS0");

    dlg.accept();
    EXPECT_EQ(setup.GetCOMPort(), "/dev/ttyS0");
    EXPECT_TRUE(dlg.ParamsChanged());

    // Items left from the last opening carry no state until the next drop-down.
    dlg.FormShow();
    dlg.ECOMSelect(0);
    EXPECT_EQ(dlg.CurrentPort(), "/dev/ttyS0");
    EXPECT_EQ(box->currentText(), "/dev/ttyS0");
}

TEST_F(CommunicationsDialogTest, unreadable_port_listing_leaves_only_the_virtual_port) {
    TTestDialog dlg(nullptr, &setup, &panels);
    dlg.FormShow();
    // Opening the listing fails, yet close is still called once and the virtual port is still
    // offered.
    UsePorts(dlg, {{"Serial A", "/dev/ttyS0", psFree}}, false);
    dlg.ECOMDropDown();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(Child<QComboBox>(dlg, "ECOM")->count(), 1) << "only the virtual port";
    EXPECT_EQ(Child<QComboBox>(dlg, "ECOM")->currentText(), "COM1");
    dlg.ECOMSelect(0);
    EXPECT_EQ(dlg.CurrentPort().toStdString(), DefaultVirtualPortName());
}

TEST_F(CommunicationsDialogTest, drop_down_is_as_wide_as_its_longest_port) {
    TTestDialog dlg(nullptr, &setup, &panels);
    dlg.FormShow();
    const std::string longName(60, 'W');
    std::vector<TFakePort> ports(9, {"A", "/dev/ttyS0", psFree});
    ports[4].Display = longName;
    UsePorts(dlg, ports);
    auto* box = Child<QComboBox>(dlg, "ECOM");
    dlg.ECOMDropDown();
    const int text = box->fontMetrics().horizontalAdvance(QString::fromStdString(longName));
    // The view is as wide as the longest display text, plus 8, plus a scrollbar's width.
    EXPECT_EQ(box->view()->minimumWidth(), text + 8 + box->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

TEST_F(CommunicationsDialogTest, resize_scales_the_controls_to_the_width) {
    TTestDialog dlg(nullptr, &setup, &panels);
    dlg.show();
    dlg.resize(380, dlg.height());
    QApplication::processEvents();
    auto* port = Child<QWidget>(dlg, "ECOM");
    // At width 380, EAdresa and its UDAdresa split the port box's 160 as 130 + 30.
    EXPECT_EQ(port->x(), 200);
    EXPECT_EQ(port->width(), 160);
    EXPECT_EQ(Child<QWidget>(dlg, "EAdresa")->width(), 130);
    EXPECT_EQ(Child<QWidget>(dlg, "UDAdresa")->width(), 30);
    EXPECT_EQ(Child<QWidget>(dlg, "ButtonOK")->width(), 120);
    EXPECT_EQ(Child<QWidget>(dlg, "ButtonCancel")->x(), 250);
    // The dialog was shown for real, so it is hidden before it goes out of scope.
    dlg.hide();
}

}  // namespace
}  // namespace qvs
