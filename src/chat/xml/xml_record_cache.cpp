/*
 * Hands out malloc blocks for short strings and for xmlNode, xmlAttr and xmlNs records, reusing
 * freed blocks from per-thread free lists sorted into size classes. takeBlock and giveBlock pick a
 * string class from the requested size going in and from malloc_usable_size coming back, while
 * takeRecord and giveRecord pick the class from the record type. The new…Record functions zero a
 * record, copy its strings through newString and link attributes into their element; the release…
 * functions hand those strings and records back. When libxml2's allocator is not malloc and free,
 * or once the thread's cache has been torn down, every call goes to xmlMalloc and xmlFree instead.
 */
#include "chat/xml/xml_record_cache.h"

#include <libxml/parserInternals.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A waiting block is poisoned, so that a use after it was freed is still
// reported until the block makes a new record.
#define PV_CACHE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define PV_CACHE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define PV_CACHE_POISON(p, n) ((void)(p), (void)(n))
#define PV_CACHE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace pv::xmltree {

namespace {

// Strings go by malloc's usable size in steps of 16 (24, 40, ... 120 bytes);
// records by their type, since every record of a type was made with
// malloc(sizeof) whoever made it.
constexpr std::size_t kSmallest = 24;
constexpr std::size_t kStep = 16;
constexpr std::size_t kStringClasses = 7;
// 24 + 16 * 6 = 120; anything larger bypasses the lists.
constexpr std::size_t kLargest = kSmallest + kStep * (kStringClasses - 1);
// Record classes follow the seven string classes, so heads, counts and kClassBytes index strings
// as 0..6 and records as 7..9.
enum RecordClass : std::size_t { kNodeClass = kStringClasses, kAttrClass, kNsClass, kClasses };
constexpr std::size_t kClassBytes[kClasses] = {24, 40, 56, 72, 88, 104, 120, sizeof(xmlNode), sizeof(xmlAttr),
                                               sizeof(xmlNs)};
// Enough for a few large stanzas; the rest goes back to malloc.
constexpr std::size_t kKeptPerClass = 256;

// A waiting block's first bytes hold the link to the next one, so every class must be at least one
// pointer wide; the smallest is 24.
struct FreeBlock {
    FreeBlock* next;
};

struct Cache {
    FreeBlock* heads[kClasses] = {};
    // counts[k] tracks the length of heads[k]'s list, so give can stop at kKeptPerClass without
    // walking it.
    std::size_t counts[kClasses] = {};
    // Blocks go straight to libxml2's allocator when someone gave it another
    // one than malloc, and once the thread's cache was emptied at its exit.
    bool open = xmlMalloc == static_cast<xmlMallocFunc>(std::malloc) && xmlFree == static_cast<xmlFreeFunc>(std::free);

    // The cache is closed before it is emptied, so any later take or give on this thread bypasses
    // the lists and uses xmlMalloc and xmlFree.
    ~Cache() {
        open = false;
        for (std::size_t c = 0; c < kClasses; ++c) {
            while (FreeBlock* b = heads[c]) {
                // The link is unpoisoned before it is read, and the whole block before it goes
                // back to free.
                PV_CACHE_UNPOISON(b, sizeof(FreeBlock));
                heads[c] = b->next;
                PV_CACHE_UNPOISON(b, kClassBytes[c]);
                std::free(b);
            }
        }
    }
};

thread_local Cache cache;

// Pops the newest waiting block, or mallocs a fresh block of the full class size rather than
// bytes, so a block from either path holds any request of its class. Only bytes are unpoisoned, so
// reads past a reused string's requested length are still reported.
void* take(Cache& c, std::size_t k, std::size_t bytes) {
    if (FreeBlock* b = c.heads[k]) {
        PV_CACHE_UNPOISON(b, sizeof(FreeBlock));
        c.heads[k] = b->next;
        --c.counts[k];
        PV_CACHE_UNPOISON(b, bytes);
        return b;
    }
    return std::malloc(kClassBytes[k]);
}

void give(Cache& c, std::size_t k, void* block) {
    // A full class (256 waiting blocks) sends the block straight to free.
    if (c.counts[k] == kKeptPerClass) return std::free(block);
    // The whole block is poisoned, then only the link is opened long enough to write it.
    PV_CACHE_POISON(block, kClassBytes[k]);
    PV_CACHE_UNPOISON(block, sizeof(FreeBlock));
    auto* b = static_cast<FreeBlock*>(block);
    b->next = c.heads[k];
    PV_CACHE_POISON(block, sizeof(FreeBlock));
    c.heads[k] = b;
    ++c.counts[k];
}

template <RecordClass k, class Record>
Record* takeRecord() {
    Cache& c = cache;
    // A closed cache takes from xmlMalloc, matching giveRecord's xmlFree.
    if (!c.open) return static_cast<Record*>(xmlMalloc(sizeof(Record)));
    return static_cast<Record*>(take(c, k, sizeof(Record)));
}

template <RecordClass k, class Record>
void giveRecord(Record* record) {
    Cache& c = cache;
    if (!c.open) return xmlFree(record);
    give(c, k, record);
}

}  // namespace

void* takeBlock(std::size_t bytes) {
    Cache& c = cache;
    if (!c.open) return xmlMalloc(bytes);
    if (bytes > kLargest) return std::malloc(bytes);
    // Rounds up to a class: 0..24 bytes go to class 0, 25..40 to class 1 ((25 - 24 + 15) / 16 =
    // 1), 41..56 to class 2 and 120 to class 6; 121 and more are plain malloc blocks.
    return take(c, bytes <= kSmallest ? 0 : (bytes - kSmallest + kStep - 1) / kStep, bytes);
}

void giveBlock(void* block) noexcept {
    if (!block) return;
    Cache& c = cache;
    if (!c.open) return xmlFree(block);
    // The class comes from rounding the usable size down, so a block always holds at least its
    // class's bytes: usable 40 to 55 lands in class 1 (40 bytes), 120 to 135 in class 6, and
    // anything under 24 or from 136 on goes to free.
    const std::size_t usable = malloc_usable_size(block);
    if (usable < kSmallest || usable >= kLargest + kStep) return std::free(block);
    give(c, (usable - kSmallest) / kStep, block);
}

xmlChar* newString(const xmlChar* text, std::size_t length) {
    // length + 1 leaves room for the terminator, so text need not be terminated; a 24-byte class
    // serves lengths up to 23.
    auto* s = static_cast<xmlChar*>(takeBlock(length + 1));
    if (!s) return nullptr;
    std::memcpy(s, text, length);
    s[length] = 0;
    return s;
}

xmlNodePtr newElementRecord(const xmlChar* name) {
    auto* node = takeRecord<kNodeClass, xmlNode>();
    if (!node) return nullptr;
    // Zeroing clears every link, the doc pointer and the namespace, so the record starts detached
    // and empty.
    std::memset(node, 0, sizeof(xmlNode));
    node->type = XML_ELEMENT_NODE;
    node->name = newString(name, std::strlen(reinterpret_cast<const char*>(name)));
    // Nothing references the half-built record yet, so it simply goes back to the cache.
    if (!node->name) {
        giveRecord<kNodeClass>(node);
        return nullptr;
    }
    return node;
}

namespace {
xmlNodePtr blankTextRecord() {
    auto* node = takeRecord<kNodeClass, xmlNode>();
    if (!node) return nullptr;
    std::memset(node, 0, sizeof(xmlNode));
    node->type = XML_TEXT_NODE;
    // xmlStringText is libxml2's shared name for text nodes; releaseNodeRecord frees only a text
    // node's content, never this name.
    node->name = xmlStringText;
    return node;
}
}  // namespace

xmlNodePtr newTextRecord(const xmlChar* text, std::size_t length) {
    xmlNodePtr node = blankTextRecord();
    if (!node) return nullptr;
    // With 8-byte pointers the two fields hold 16 bytes, so lengths 0 to 15 plus the terminator
    // fit inside: "hello" (5) stays in the node, while a 16-byte text takes a string block.
    if (length < 2 * sizeof(void*)) {
        // The properties and nsDef fields, which a text node does not use;
        // libxml2 knows such content and never frees it on its own.
        auto* inside = reinterpret_cast<xmlChar*>(&node->properties);
        std::memcpy(inside, text, length);
        inside[length] = 0;
        node->content = inside;
        return node;
    }
    node->content = newString(text, length);
    if (!node->content) {
        giveRecord<kNodeClass>(node);
        return nullptr;
    }
    return node;
}

xmlNodePtr newTextRecordOwning(xmlChar* content) {
    xmlNodePtr node = blankTextRecord();
    if (!node) return nullptr;
    // Stored as given; releaseNodeRecord later passes it to giveBlock.
    node->content = content;
    return node;
}

xmlAttrPtr newAttributeRecord(xmlNodePtr element, xmlAttrPtr after, xmlNsPtr ns, const xmlChar* name) {
    auto* attr = takeRecord<kAttrClass, xmlAttr>();
    if (!attr) return nullptr;
    std::memset(attr, 0, sizeof(xmlAttr));
    attr->type = XML_ATTRIBUTE_NODE;
    attr->name = newString(name, std::strlen(reinterpret_cast<const char*>(name)));
    if (!attr->name) {
        giveRecord<kAttrClass>(attr);
        return nullptr;
    }
    attr->ns = ns;
    attr->parent = element;
    // element must not be null: its doc is copied so the attribute matches its owner.
    attr->doc = element->doc;
    // Spliced after the given attribute, fixing the back link of the one that followed; with none,
    // pushed in front of the first. Example: list A, B with after = A becomes A, new, B.
    if (after) {
        attr->next = after->next;
        if (after->next) after->next->prev = attr;
        after->next = attr;
        attr->prev = after;
    } else {
        attr->next = element->properties;
        if (element->properties) element->properties->prev = attr;
        element->properties = attr;
    }
    return attr;
}

xmlNsPtr newNamespaceRecord(const xmlChar* href, const xmlChar* prefix) {
    auto* ns = takeRecord<kNsClass, xmlNs>();
    if (!ns) return nullptr;
    std::memset(ns, 0, sizeof(xmlNs));
    ns->type = XML_LOCAL_NAMESPACE;
    if (href) ns->href = newString(href, std::strlen(reinterpret_cast<const char*>(href)));
    if (prefix) ns->prefix = newString(prefix, std::strlen(reinterpret_cast<const char*>(prefix)));
    // Either string may be absent; on a failed copy releaseNamespaceRecord frees whichever copy
    // succeeded, since giveBlock ignores null.
    if ((href && !ns->href) || (prefix && !ns->prefix)) {
        releaseNamespaceRecord(ns);
        return nullptr;
    }
    return ns;
}

void releaseNodeRecord(xmlNodePtr node) {
    // Names and values of records in a document may belong to its dictionary.
    if (node->doc) return xmlFreeNode(node);
    // A detached element owns only its name string here; children, attributes and declarations are
    // left to the caller.
    if (node->type == XML_ELEMENT_NODE) {
        giveBlock(const_cast<xmlChar*>(node->name));
    } else if (node->type == XML_TEXT_NODE) {
        // Inline text is recognised by its address and goes away with the record itself.
        if (node->content != reinterpret_cast<xmlChar*>(&node->properties)) giveBlock(node->content);
    } else {
        // CDATA, comments, processing instructions and other kinds go to xmlFreeNode.
        return xmlFreeNode(node);
    }
    giveRecord<kNodeClass>(node);
}

void releaseAttributeRecord(xmlAttrPtr attr) {
    // An attribute of a document may be one of its IDs.
    if (attr->doc) return xmlFreeProp(attr);
    // The value's text nodes are released first, while attr->children is still readable.
    xmlNodePtr value = attr->children;
    while (value) {
        xmlNodePtr next = value->next;
        releaseNodeRecord(value);
        value = next;
    }
    giveBlock(const_cast<xmlChar*>(attr->name));
    giveRecord<kAttrClass>(attr);
}

void releaseNamespaceRecord(xmlNsPtr ns) {
    giveBlock(const_cast<xmlChar*>(ns->href));
    giveBlock(const_cast<xmlChar*>(ns->prefix));
    giveRecord<kNsClass>(ns);
}

}  // namespace pv::xmltree
