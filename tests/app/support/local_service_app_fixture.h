// The application against the whole local service on loopback (account
// server, Prosody, Kamailio behind the relay), pointed at it by its
// settings, with users signed up through the service's own forms.
#pragma once

#include <memory>
#include <string>

#include "app/support/app_fixture.h"
#include "foundation/extensions/string_additions.h"
#include "peers/kamailio/kamailio_server.h"
#include "peers/local_service/local_service.h"
#include "peers/local_service/test/form_post.h"
#include "peers/prosody/prosody_server.h"
#include "screens/contact_list_view_controller.h"
#include "ui/controllers/navigation_controller.h"

namespace pv::test {

class LocalServiceAppFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(KamailioServer::available() && ProsodyServer::available()) << "kamailio and prosody are needed";
        service_ = std::make_unique<LocalService>(LocalServiceOptions{});
        std::string error;
        ASSERT_TRUE(service_->start(&error)) << error;
        for (const auto& [key, value] : service_->programSettings()) setSetting(key, value);
    }
    // The application ends before the service.
    void TearDown() override {
        AppFixture::TearDown();
        service_.reset();
    }

    // Signs the number up at the service, as its phone would: the reply's text.
    std::string signUpAtService(const std::string& mobile) {
        return signUpByForms(service_->accountServer(), mobile,
                             [&](const std::string& m) { return service_->lastCode(m); })
            .body;
    }
    UINavigationController& contactsNavigation() {
        return *dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[2].get());
    }
    ContactListViewController& contacts() {
        return *dynamic_cast<ContactListViewController*>(contactsNavigation().viewControllers().front().get());
    }

    // The contacts tab comes to know the number's owner as a friend who uses the service.
    bool waitForServiceFriend(const std::string& mobile) {
        const std::string key = md5HexDigestBase64(mobile);
        return waitFor([&] {
            const auto& friends = contacts().allAddrFriends();
            const auto it = friends.find(key);
            return it != friends.end() && it->second.kvId > 0;
        }, std::chrono::seconds(30));
    }

    std::unique_ptr<LocalService> service_;
};

}  // namespace pv::test
