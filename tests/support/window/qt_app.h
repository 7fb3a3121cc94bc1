// The one Qt application object of a window test program, offscreen unless
// the environment asks for another platform.
#pragma once

namespace pv::test {

void ensureQtApplication();

}  // namespace pv::test
