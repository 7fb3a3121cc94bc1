/*
 * Looks up a view's steps by its dynamic type: the first entry, in registration order, that the
 * view is a kind of. The result, a miss included, is cached per type. The pointer stays valid
 * until the next add.
 */
#include "ui/window/painter_table.h"

namespace pv::paint {

const PainterTable::Steps* PainterTable::find(const UIView& view) const {
    const std::type_index type(typeid(view));
    auto known = byType_.find(type);
    if (known == byType_.end()) {
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < entries_.size() && !index; ++i)
            if (entries_[i].isKind(view)) index = i;
        known = byType_.emplace(type, index).first;
    }
    return known->second ? &entries_[*known->second].steps : nullptr;
}

}  // namespace pv::paint
