/*
 * Caches bundle images by name under one mutex. A lookup decodes the bundle file when there is
 * one, else makes a stub sized from image-sizes.txt, which is read on first need and again only
 * after reset.
 */
#include "ui/graphics/named_images.h"

#include <fstream>
#include <sstream>

#include "platform/services/bundle.h"

namespace pv {

NamedImages& NamedImages::shared() {
    // Never deleted, so the cache stays usable during static destruction.
    static NamedImages* images = new NamedImages;
    return *images;
}

void NamedImages::loadStubSizesLocked() {
    if (stubSizesLoaded_) return;
    // Set before reading, so a missing file is not looked for again until reset.
    stubSizesLoaded_ = true;
    auto path = NSBundle::mainBundle().pathForResource("image-sizes", "txt");
    if (!path) return;
    std::ifstream sizes(*path);
    std::string line;
    while (std::getline(sizes, line)) {
        std::istringstream ls(line);
        std::string name;
        double w = 0, h = 0;
        // A line without a name and two numbers, or whose name starts with '#', is skipped. For
        // example, "keypad.png 320 216" gives a 320 × 216 stub.
        if (ls >> name >> w >> h && name[0] != '#') stubSizes_[name] = {w, h};
    }
}

UIImagePtr NamedImages::imageNamed(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (auto it = images_.find(name); it != images_.end()) return it->second;
    if (!NSBundle::isResourceName(name)) return nullptr;
    loadStubSizesLocked();
    UIImagePtr image;
    if (auto path = NSBundle::mainBundle().pathForResource(name, "")) {
        if (auto decoded = UIImage::imageWithContentsOfFile(*path)) image = decoded->withName(name);
    }
    if (!image) {
        if (auto it = stubSizes_.find(name); it != stubSizes_.end()) image = UIImage::stub(name, it->second);
    }
    // Only found images are cached, so a name with neither a file nor a stub is looked up in the
    // bundle again on every call.
    if (image) images_[name] = image;
    return image;
}

void NamedImages::registerImage(const std::string& name, UIImagePtr image) {
    std::lock_guard lock(mutex_);
    // A null image is kept as a null entry, and imageNamed's cache check then returns nullptr
    // without asking the bundle.
    images_[name] = image ? image->withName(name) : nullptr;
}

void NamedImages::reset() {
    std::lock_guard lock(mutex_);
    stubSizesLoaded_ = false;
    stubSizes_.clear();
    images_.clear();
}

}  // namespace pv
