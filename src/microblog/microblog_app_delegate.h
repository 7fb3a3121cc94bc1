// What the microblog screens ask of the application delegate, which they
// reach through the shared application object: the engine it keeps and the
// tab bar it builds. The application shell implements it.
#pragma once

#include <memory>

#include "microblog/oauth_engine.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/services/application.h"

namespace pv {

class MicroblogAppDelegate {
public:
    virtual ~MicroblogAppDelegate() = default;
    virtual const std::shared_ptr<OAuthEngine>& oAuthEngine() const = 0;
    virtual std::shared_ptr<UITabBarController> getMainFrameViewController() = 0;
};

// The application's delegate when it is one; nullptr otherwise.
inline MicroblogAppDelegate* microblogAppDelegate() {
    return dynamic_cast<MicroblogAppDelegate*>(UIApplication::sharedApplication().delegate());
}

}  // namespace pv
