// Tells the front end that what the screen shows may have changed, so that
// it draws again. Views report from their setters; without a front end
// (tests, headless runs) a report costs one check.
#pragma once

#include <functional>

namespace pv {

// The front end's handler; an empty one stops the reports.
void setScreenUpdateHandler(std::function<void()> handler);
void screenNeedsUpdate();

}  // namespace pv
