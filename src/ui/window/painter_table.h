// Finds how a view is drawn from its type: one entry per view type, each
// with up to three steps (clip, content, overlay) taking the view as that
// type. A view of a type without an entry of its own takes the entry of the
// first registered type it is a kind of, so entries of subclasses come
// before those of their bases.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "ui/views/view.h"

namespace pv::paint {

struct Frame;

// The steps of one view type; any may be left out.
template <class View>
struct PainterOf {
    // Before the background: narrows the clip for the view and its subtree.
    void (*clip)(Frame&, View&) = nullptr;
    // After the background, before the subviews.
    void (*content)(Frame&, View&) = nullptr;
    // False when the content stands for the subviews, which are then not drawn.
    bool (*showsSubviews)(const View&) = nullptr;
    // Over the subviews.
    void (*overlay)(Frame&, View&) = nullptr;
};

class PainterTable {
public:
    struct Steps {
        std::function<void(Frame&, UIView&)> clip, content, overlay;
        std::function<bool(const UIView&)> showsSubviews;
    };

    template <class View>
    void add(PainterOf<View> painter) {
        Entry entry;
        entry.isKind = [](const UIView& view) { return dynamic_cast<const View*>(&view) != nullptr; };
        // The casts are safe: find() hands a view only to the steps of a type it is a kind of.
        if (painter.clip) entry.steps.clip = [f = painter.clip](Frame& fr, UIView& v) { f(fr, static_cast<View&>(v)); };
        if (painter.content)
            entry.steps.content = [f = painter.content](Frame& fr, UIView& v) { f(fr, static_cast<View&>(v)); };
        if (painter.overlay)
            entry.steps.overlay = [f = painter.overlay](Frame& fr, UIView& v) { f(fr, static_cast<View&>(v)); };
        if (painter.showsSubviews)
            entry.steps.showsSubviews = [f = painter.showsSubviews](const UIView& v) { return f(static_cast<const View&>(v)); };
        entries_.push_back(std::move(entry));
        byType_.clear();
    }

    // The steps for the view, or null when its type has none (it draws
    // only its background, its own drawing and its subviews).
    const Steps* find(const UIView& view) const;

private:
    struct Entry {
        std::function<bool(const UIView&)> isKind;
        Steps steps;
    };
    std::vector<Entry> entries_;
    // Types already looked up (the index of their entry, or none), so the
    // entries are searched once per type. The table belongs to the main
    // thread, which alone draws.
    mutable std::unordered_map<std::type_index, std::optional<std::size_t>> byType_;
};

}  // namespace pv::paint
