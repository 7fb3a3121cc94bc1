// Closes the sound device once the last call has ended, whoever ended it.
// The stack means to close it at once when idle, but looks only at the
// moment a call ends, and its bridge lets go of the device only at its next
// tick, after that moment: a call the far end hung up left the device
// running until the program ended. This watch looks again on the SIP worker
// until no call is left and the bridge has let go, then closes the device;
// the next call's audio opens it again.
#pragma once

namespace pv::sound_idle {

// After the stack has started / before it is destroyed (its worker gone).
void start();
void stop();

// Any thread: a call has ended (reported disconnected).
void callEnded();

}  // namespace pv::sound_idle
