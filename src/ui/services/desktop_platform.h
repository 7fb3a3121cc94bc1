// What the phone platform gives a program and a desktop has to be asked for,
// set up once at start: the command line's settings ("-key value", e.g.
// -accountServer to point the program at another account server), the
// program's log file under the home (Library/Logs/parlavox.log), opened
// before the settings are read so that it says why one was left out, the
// account's files and folders narrowed to the user alone, the
// sound back end (the sound card, or the WAV files PARLAVOX_AUDIO names), the
// remote-notification service behind the shared application, URL opening
// through the desktop's registered handlers, and the system's suspend and
// resume as background and foreground (the window's minimise and restore
// are the window's own). It lives as long as the program.
#pragma once

#include <memory>

namespace pv {

class RunLoop;

class DesktopPlatform {
public:
    DesktopPlatform(int argc, const char* const* argv, RunLoop& loop);
    ~DesktopPlatform();
    DesktopPlatform(const DesktopPlatform&) = delete;
    DesktopPlatform& operator=(const DesktopPlatform&) = delete;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace pv
