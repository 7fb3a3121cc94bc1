// Bundle images by file name (UIImage::imageNamed): decoded from the
// bundle's resource folder, or sized stubs for artwork that is not shipped,
// cached for the life of the process.
//
// Resource file (under the bundle's resource folder):
//   image-sizes.txt   "name width height" per line: images whose artwork is
//                     not shipped load as stubs of that size
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "ui/graphics/image.h"

namespace pv {

class NamedImages {
public:
    static NamedImages& shared();

    // nullptr when the name is not a plain file name or the bundle has
    // neither the file nor a stub entry.
    UIImagePtr imageNamed(const std::string& name);

    // Tests and the front end: an image under a name, without a file.
    void registerImage(const std::string& name, UIImagePtr image);
    // Forgets cached and registered images (the files are read again).
    void reset();

private:
    NamedImages() = default;
    void loadStubSizesLocked();

    std::mutex mutex_;
    bool stubSizesLoaded_ = false;
    std::map<std::string, CGSize> stubSizes_;
    std::map<std::string, UIImagePtr> images_;
};

}  // namespace pv
