// Every screen one screen presents over another, opened as a person opens
// it in the whole application: a call that comes in meanwhile shows over
// it, is answered or declined by tap, and leaves it open and working; the
// back key (Escape) closes that screen and only that screen, and the one
// beneath still presents and closes it again.
#include <functional>
#include <ostream>
#include <memory>
#include <string>

#include "app/call_log_view_controller.h"
#include "app/call_view_controller.h"
#include "app/phone_view_controller.h"
#include "app/support/app_fixture.h"
#include "db/call_log_mgr.h"
#include "foundation/extensions/date_utilities.h"
#include "http/http_request.h"
#include "http_ui/authentication_dialog.h"
#include "peers/http_server/http_test_server.h"
#include "peers/microblog_server/microblog_server_double.h"
#include "platform/addressbook/address_book_types.h"
#include "screens/buddy_list_view_controller.h"
#include "screens/ss_person_footer_view.h"
#include "screens/ss_person_view_controller.h"
#include "support/ui/address_book_driver.h"
#include "ui/controllers/front_screen.h"
#include "ui/controllers/navigation_bar.h"
#include "ui/controllers/navigation_controller.h"
#include "voip/sip_notifications.h"

namespace pv::test {
namespace {

constexpr const char* kContactName = "王五";
constexpr const char* kContactNumber = "13900139001";
constexpr const char* kUnknownNumber = "13912345678";

class PresentedScreensTest;

struct PresentingPlace {
    const char* name;
    // What the call manager plays: the line's registration and, for calls
    // to a callee without a line, room for those calls and what else the
    // phone sends it meanwhile.
    const char* manager;
    int managerCalls;
    // Goes to the screen that presents, through the window.
    void (PresentedScreensTest::*reach)();
    // The tap that presents, on that screen.
    void (PresentedScreensTest::*present)();
};

void PrintTo(const PresentingPlace& place, std::ostream* out) { *out << place.name; }

class PresentedScreensTest : public AppFixture, public ::testing::WithParamInterface<PresentingPlace> {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        allowTextMessages();
        addPerson({"五", "王", "", "", {{kContactNumber, std::string(kABPersonPhoneMobileLabel)}}, {}, {}});
        // The dial pad's left button adds the typed number to the contacts.
        setSetting("cellularButton", false);
        setSetting("microblogServer", microblog_.baseAddress());
        setSetting("microblogAllowPlainHTTP", true);
        ScriptedReply none;
        none.body = "[]";
        account_.answer("/callrecord/missed_call_list", none);
        // The contact uploaded is taken without a newer list to fetch again.
        ScriptedReply sameVersion;
        sameVersion.body = R"({"friend_version":7})";
        account_.answer("/friend/update_friends", sameVersion);
        // As the program does at its start.
        PVAuthenticationDialog::registerWithRequests();
        secured_.setHandler([](const ReceivedRequest&) {
            ScriptedReply r;
            r.status = 401;
            r.headers = {{"WWW-Authenticate", "Basic realm=\"members\""}};
            return r;
        });
    }
    void TearDown() override {
        PVAuthenticationDialog::dismiss();
        for (auto& r : securedRequests_) r->clearDelegatesAndCancel();
        AppFixture::TearDown();
    }

    UIViewController* onTop() { return frontLayerController(window()); }
    CallViewController& callScreen() { return *app().callViewController(); }
    bool callScreenOnTop() { return onTop() == app().callViewController().get(); }
    UINavigationController& tabNavigation(int index) {
        return *dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[index].get());
    }

public:
    // ---- the places: each goes to a screen or presents from it ----

    void openContact() {
        ASSERT_TRUE(selectTab(window(), "通讯录"));
        ASSERT_TRUE(tapText(*tabNavigation(2).view(), kContactName));
        ASSERT_NE(dynamic_cast<SSPersonViewController*>(tabNavigation(2).topViewController()), nullptr);
    }
    void tapContactsSms() {
        auto* person = dynamic_cast<SSPersonViewController*>(tabNavigation(2).topViewController());
        ASSERT_NE(person, nullptr) << "the contact's screen is gone";
        tap(*person->footerView()->sendSMSButton());
    }
    void tapContactsEdit() {
        ASSERT_TRUE(tapBarItem(window(), *tabNavigation(2).topViewController()->navigationItem().rightBarButtonItem()));
    }
    void openUnknownNumber() {
        CallLog row;
        row.phoneNumber = kUnknownNumber;
        row.type = CallLog::kTypeIncoming;
        row.startDate = dateNow();
        std::vector<CallLog> rows{row};
        CallLogMgr(app().appDb()).batchCreateCallLog(rows);
        ASSERT_TRUE(selectTab(window(), "通话记录"));
        auto* log = dynamic_cast<CallLogViewController*>(tabNavigation(0).topViewController());
        ASSERT_NE(log, nullptr);
        tapAccessory(*log->callLogTableView(), 0, 0);
        ASSERT_EQ(tabNavigation(0).topViewController()->className(), "SSUnknownPersonViewController");
    }
    void tapUnknownNumbersSms() { ASSERT_TRUE(tapText(*tabNavigation(0).topViewController()->view(), "短信")); }
    void typeNumberOnTheDialPad() {
        ASSERT_TRUE(selectTab(window(), "拨号盘"));
        ASSERT_TRUE(typeKeys(kUnknownNumber));
    }
    void addAsNewContact() {
        tapAddButton();
        ASSERT_TRUE(answerPanel("新建联系人"));
    }
    void addToAnExistingContact() {
        tapAddButton();
        ASSERT_TRUE(answerPanel("添加到现有联系人"));
    }
    void tapAddButton() {
        auto* pad = dynamic_cast<PhoneViewController*>(tabBar()->viewControllers()[1].get());
        ASSERT_NE(pad, nullptr);
        tap(*pad->addContactButton());
    }
    // A call to a callee without a line ends in the offer of an invitation.
    void callACalleeWithoutALine() {
        const std::size_t ended = callStateReports(PJSIP_INV_STATE_DISCONNECTED);
        // The relay answers the last peer heard from: after a caller, the call manager again.
        relay_.setManagerPort(manager_->port());
        typeNumberOnTheDialPad();
        ASSERT_TRUE(pressReturn());
        ASSERT_TRUE(waitFor([&] { return topAlertTitle() == "提示."; })) << manager_->diagnostics();
        // The ended call's screen goes a second later; the offer stays.
        ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_DISCONNECTED) > ended; }));
        advance(1.5);
    }
    void inviteByText() {
        // Presented again: another such call brings another offer.
        if (!topAlert()) callACalleeWithoutALine();
        ASSERT_TRUE(answerPanel("马上邀请"));
    }
    void openBuddies() { ASSERT_TRUE(selectTab(window(), "社区好友")); }
    void signInToTheMicroblog() {
        auto* buddies = dynamic_cast<BuddyListViewController*>(tabNavigation(3).topViewController());
        ASSERT_NE(buddies, nullptr);
        tap(*buddies->btnLoginBySina());
    }
    void stayOnContacts() { ASSERT_TRUE(selectTab(window(), "通讯录")); }
    // A request to a server that asks who is there brings its sheet up.
    void requestWhatNeedsALogin() {
        auto r = PVHTTPRequest::requestWithURL(*Url::parse(secured_.url("/private")));
        r->setShouldPresentAuthenticationDialog(true);
        r->startAsynchronous();
        securedRequests_.push_back(r);
        ASSERT_TRUE(waitFor([] { return PVAuthenticationDialog::sharedDialog() != nullptr; }));
        settle();
    }

protected:
    // ---- acting on what is on top ----

    // An incoming call shows over everything; a tap answers or declines it,
    // and once it is over what was open is on top again.
    void takeACall(bool answer) {
        const std::size_t ended = callStateReports(PJSIP_INV_STATE_DISCONNECTED);
        auto caller = startCaller(answer ? "incoming_talk.xml" : "incoming_declined.xml");
        ASSERT_TRUE(waitFor([&] { return callScreenOnTop() && callScreen().dualBottomBar()->superview(); }))
            << caller->diagnostics();
        if (answer) {
            tap(*callScreen().dualBottomBar()->button2());
            ASSERT_TRUE(waitFor([&] { return callScreen().isCallTalking(); })) << caller->diagnostics();
        } else {
            tap(*callScreen().dualBottomBar()->button());
        }
        expectPassed(*caller);
        ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_DISCONNECTED) > ended; }));
        advance(1.5);
    }
    // Escape until the screen on top is another; at most twice, as the first
    // ends the editing of a field that was being typed into.
    void pressBackUntilItCloses(UIViewController* shown) {
        for (int i = 0; i < 2 && onTop() == shown; ++i) {
            pressBack();
            settle();
        }
    }
    // Taps the Cancel of the screen on top.
    void tapCancelOnTop() {
        UIViewController* top = onTop();
        ASSERT_NE(top, nullptr);
        for (auto* bar : findAllOfClass<UINavigationBar>(*top->view())) {
            const UINavigationItem* item = bar->topItem();
            for (const auto& button : {item ? item->leftBarButtonItem() : nullptr, item ? item->rightBarButtonItem() : nullptr})
                if (button && button->systemItem() == UIBarButtonSystemItem::Cancel) {
                    ASSERT_TRUE(tapBarItem(window(), *button));
                    settle();
                    return;
                }
        }
        FAIL() << top->className() << " shows no Cancel";
    }

    std::unique_ptr<Sipp> manager_;
    MicroblogServerDouble microblog_;
    HttpTestServer secured_;
    std::vector<std::shared_ptr<PVHTTPRequest>> securedRequests_;
};

TEST_P(PresentedScreensTest, CallsComeOverItAndTheBackKeyClosesItAlone) {
    const PresentingPlace& place = GetParam();
    manager_ = launchRegistered(place.manager, place.managerCalls);
    if (place.managerCalls == 1) expectPassed(*manager_);
    // The phone's window is the program's first and only one, as it is in
    // the program: the harness's own stays out of the way.
    application().removeWindow(&ui_->window());
    (this->*place.reach)();
    UIViewController* beneath = frontScreen(window());
    UIViewController* beneathLayer = onTop();
    (this->*place.present)();
    settle();
    UIViewController* shown = onTop();
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown, beneathLayer) << place.name << ": nothing presented";
    const std::string shownClass = shown->className();

    takeACall(true);
    ASSERT_EQ(onTop(), shown) << place.name << " is not on top again after an answered call";
    takeACall(false);
    ASSERT_EQ(onTop(), shown) << place.name << " is not on top again after a declined call";

    pressBackUntilItCloses(shown);
    EXPECT_EQ(onTop(), beneathLayer) << place.name << ": the back key left " << shownClass << " open";
    EXPECT_EQ(frontScreen(window()), beneath) << place.name << ": the back key closed the screen beneath too";

    // The screen beneath works: it presents again, and a tap on Cancel closes that.
    (this->*place.present)();
    settle();
    ASSERT_NE(onTop(), beneathLayer) << place.name << ": not presented again";
    EXPECT_EQ(onTop()->className(), shownClass);
    tapCancelOnTop();
    EXPECT_EQ(onTop(), beneathLayer);
    EXPECT_EQ(frontScreen(window()), beneath);
}

INSTANTIATE_TEST_SUITE_P(
    EveryPlace, PresentedScreensTest,
    ::testing::Values(
        PresentingPlace{"ContactsTextMessage", "register.xml", 1, &PresentedScreensTest::openContact,
                        &PresentedScreensTest::tapContactsSms},
        PresentingPlace{"ContactEditor", "register.xml", 1, &PresentedScreensTest::openContact,
                        &PresentedScreensTest::tapContactsEdit},
        PresentingPlace{"UnknownNumbersTextMessage", "register.xml", 1, &PresentedScreensTest::openUnknownNumber,
                        &PresentedScreensTest::tapUnknownNumbersSms},
        PresentingPlace{"DialPadsNewContact", "register.xml", 1, &PresentedScreensTest::typeNumberOnTheDialPad,
                        &PresentedScreensTest::addAsNewContact},
        PresentingPlace{"DialPadsPeoplePicker", "register.xml", 1, &PresentedScreensTest::typeNumberOnTheDialPad,
                        &PresentedScreensTest::addToAnExistingContact},
        PresentingPlace{"InvitationAfterACallWithoutALine", "no_line.xml", 5,
                        &PresentedScreensTest::callACalleeWithoutALine, &PresentedScreensTest::inviteByText},
        PresentingPlace{"MicroblogSignIn", "register.xml", 1, &PresentedScreensTest::openBuddies,
                        &PresentedScreensTest::signInToTheMicroblog},
        PresentingPlace{"LoginSheet", "register.xml", 1, &PresentedScreensTest::stayOnContacts,
                        &PresentedScreensTest::requestWhatNeedsALogin}),
    [](const ::testing::TestParamInfo<PresentingPlace>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pv::test
