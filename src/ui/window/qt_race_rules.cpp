// ThreadSanitizer builds (PV_SANITIZE=thread): Qt's libraries are not
// instrumented, so the hand-overs of the thread pool it paints and converts
// pictures on are invisible, and what its pool threads do looks like races.
// Accesses made from Qt's own code are left out of the reports; Qt's locks
// and our accesses are still checked.
//
// A program that also starts the SIP stack links the stack's race filter,
// whose list replaces this one and holds the same lines for Qt.
#if defined(__SANITIZE_THREAD__)

// Referenced from the painter so that every program drawing with Qt links
// this file.
extern "C" const char pvQtRaceRules = 0;

extern "C" [[gnu::weak]] const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libQt6Gui.so\n";
}

#endif
