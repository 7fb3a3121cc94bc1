// Screens rendered offscreen and compared with small committed references.
// The comparison survives font differences between machines: both pictures
// are reduced to blocks of 8 x 8 points, each the average of its grey, and
// compared block by block. PV_UPDATE_SCREENSHOTS=1 writes the references; a
// picture that fails is kept in screens-actual/ of the build tree.
#pragma once

#include <QImage>

#include <string>

namespace pv::test {

// The screen as the window shows it, one pixel per point, at a fixed time.
QImage renderScreen();

// Fails the test when the picture differs from the reference of the name
// (tests/<suiteDir>/screens/<name>.png), or is missing, or shows nothing.
void expectLooksLike(const QImage& image, const std::string& suiteDir, const std::string& name);

}  // namespace pv::test
