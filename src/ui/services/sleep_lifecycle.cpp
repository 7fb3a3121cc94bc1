/*
 * Turns system sleep into background and wake into foreground, acting on wake only when that sleep
 * did the sending.
 */
#include "ui/services/sleep_lifecycle.h"

#include "core/log.h"
#include "ui/services/application.h"

namespace pv {

void SleepLifecycle::systemWillSleep() {
    // Already in the background, say minimised: the flag stays false, so waking leaves it there.
    if (application_.applicationState() == UIApplicationState::Background) return;
    log::write(log::Level::Info, "the system goes to sleep: the application enters the background");
    sentToBackground_ = true;
    application_.enterBackground();
}

void SleepLifecycle::systemDidWake() {
    if (!sentToBackground_) return;
    // Cleared first, so one wake uses up the sleep even when the application has left the
    // background since.
    sentToBackground_ = false;
    if (application_.applicationState() != UIApplicationState::Background) return;
    log::write(log::Level::Info, "the system woke up: the application returns to the foreground");
    application_.enterForeground();
}

}  // namespace pv
