/*
 * Connects image views to the web image manager through one delegate object per view.
 * setImageWithURL withdraws the view's current request, shows the placeholder and hands the
 * manager that object, which the manager holds until it answers or the request is cancelled. A
 * main-thread table finds each view's object by address and holds it weakly; an object removes its
 * own entry when destroyed. Failure answers fall to the base body, so the placeholder stays.
 */
#include "http_ui/image_view_web_cache.h"

#include <unordered_map>

namespace pv {

namespace {

// Stands for one image view towards the manager; the view is not kept alive
// by a load it waits for.
class ImageViewLoad : public PVWebImageManagerDelegate {
public:
    explicit ImageViewLoad(UIImageView& view);
    ~ImageViewLoad() override;

    bool isFor(const UIImageView& view) const { return key_ == &view && !view_.expired(); }

    void webImageManager(PVWebImageManager&, const UIImagePtr& image) override {
        if (auto view = view_.lock()) static_cast<UIImageView&>(*view).setImage(image);
    }

private:
    const UIImageView* key_;
    std::weak_ptr<UIView> view_;
};

// Main thread only: the load object of each view that has one.
std::unordered_map<const UIImageView*, std::weak_ptr<ImageViewLoad>>& loads() {
    static auto* const table = new std::unordered_map<const UIImageView*, std::weak_ptr<ImageViewLoad>>();
    return *table;
}

ImageViewLoad::ImageViewLoad(UIImageView& view) : key_(&view), view_(view.weak_from_this()) {}

ImageViewLoad::~ImageViewLoad() {
    auto it = loads().find(key_);
    // While this load is being destroyed its entry's weak pointer is already expired, so the entry
    // goes. An entry that locks to another object belongs to a newer load at the same address and
    // stays.
    if (it != loads().end() && (it->second.expired() || it->second.lock().get() == this)) loads().erase(it);
}

std::shared_ptr<ImageViewLoad> loadFor(UIImageView& view, bool create) {
    auto& table = loads();
    if (auto it = table.find(&view); it != table.end()) {
        // isFor also rejects a live load whose view has died, such as one left by a freed view at
        // the same address; a new load then replaces the entry.
        if (auto load = it->second.lock(); load && load->isFor(view)) return load;
    }
    if (!create) return nullptr;
    auto load = std::make_shared<ImageViewLoad>(view);
    table[&view] = load;
    return load;
}

}  // namespace

void setImageWithURL(UIImageView& view, const Url& url, UIImagePtr placeholder, PVWebImageManager& manager) {
    cancelCurrentImageLoad(view, manager);
    view.setImage(std::move(placeholder));
    if (url.empty()) return;
    manager.downloadWithURL(url, loadFor(view, true));
}

void cancelCurrentImageLoad(UIImageView& view, PVWebImageManager& manager) {
    if (auto load = loadFor(view, false)) manager.cancelForDelegate(load.get());
}

}  // namespace pv
