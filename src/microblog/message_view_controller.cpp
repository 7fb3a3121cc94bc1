/*
 * Shows private messages in a table that is the controller's own view, with the controller as its
 * data source and delegate. Each appearance schedules a one-shot 500 ms timer, and the timer asks
 * a WeiboClient for messages. The reply is appended to dmArray_ and the table reloads, and rows
 * are then read by index from that list.
 */
#include "microblog/message_view_controller.h"

#include "microblog/model_reading.h"
#include "microblog/weibo_client.h"
#include "core/log.h"
#include "ui/graphics/image.h"

namespace pv {

MessageViewController::MessageViewController() {
    setTitle("消息");
    tabBarItem().image = UIImage::imageNamed("toolbar_pvt.png");
}

// A load that is still pending is stopped so its timer never fires after the controller is gone.
MessageViewController::~MessageViewController() {
    if (loadTimer_) loadTimer_->invalidate();
}

void MessageViewController::loadView() {
    messageTableView_ = std::make_shared<UITableView>(CGRect{0, 0, 320, 416});
    messageTableView_->setDataSource(this);
    messageTableView_->setDelegate(this);
    setView(messageTableView_);
}

void MessageViewController::viewDidLoad() { navigationItem().setRightBarButtonItem(editButtonItem()); }

// Invalidating first means repeated appearances within 500 ms give a single request. The timer
// holds only a weak pointer, so it does nothing once the controller is freed.
void MessageViewController::viewWillAppear(bool) {
    if (loadTimer_) loadTimer_->invalidate();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    loadTimer_ = Timer::scheduled(RunLoop::main(), std::chrono::milliseconds(500), false, [weak](Timer&) {
        if (auto self = std::static_pointer_cast<MessageViewController>(weak.lock())) self->loadDirectMessageList();
    });
}

// When the application delegate is not a MicroblogAppDelegate, the client gets a null engine. The
// reply callback captures this directly.
void MessageViewController::loadDirectMessageList() {
    MicroblogAppDelegate* app = microblogAppDelegate();
    auto client = WeiboClient::create(weak_from_this(), app ? app->oAuthEngine() : nullptr,
                                      [this](WeiboClient& c, const Value& obj) { directMessageDidReceive(c, obj); });
    client->getDirectMessage(0, 1, 100);
}

// An error reply or a non-array reply leaves the list as it is, and array elements that are not
// objects are skipped.
void MessageViewController::directMessageDidReceive(WeiboClient& client, const Value& obj) {
    if (client.hasError()) {
        log::warning("directMessageDidReceive error!!!, errorMessage:" + client.errorMessage().value_or("") +
                     ", errordetail:" + client.errorDetail().value_or(""));
        return;
    }
    if (!obj.isArray()) {
        log::warning("directMessageDidReceive data format error.");
        return;
    }
    // New messages are appended after those already held; the list is never cleared.
    for (const Value& element : obj.array())
        if (element.isDictionary()) dmArray_.push_back(DirectMessage::directMessageWithJsonDictionary(element.dictionary()));
    if (messageTableView_) messageTableView_->reloadData();
}

// Cells are reused under the "Cell" identifier. at() throws if the row lies beyond the list. The
// detail line reads sender name, "(id)", two tabs, then the short date and time.
UITableViewCellPtr MessageViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "Cell");
    const auto& message = dmArray_.at(static_cast<std::size_t>(path.row()));
    cell->textLabel()->setText(message->text);
    cell->detailTextLabel()->setText(message->senderScreenName + "(" + std::to_string(message->senderId) + ")\t\t " +
                                     microblog::shortDateTime(message->createdAt));
    return cell;
}

}  // namespace pv
