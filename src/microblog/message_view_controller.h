// The signed-in user's private messages in a table, loaded from the service
// each time the screen appears. Nothing in the application shows it.
#pragma once

#include <memory>
#include <vector>

#include "microblog/comment.h"
#include "microblog/microblog_app_delegate.h"
#include "ui/controllers/view_controller.h"
#include "ui/views/table_view.h"

namespace pv {

// Declared only, since the header refers to it by reference.
class WeiboClient;

// One object serves as the screen, its table's data source and its table's delegate.
class MessageViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    MessageViewController();
    ~MessageViewController() override;
    std::string className() const override { return "MessageViewController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // The screen stays in its current orientation.
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return false; }

    void loadDirectMessageList();
    void directMessageDidReceive(WeiboClient& client, const Value& obj);

    // One section whose rows are the held messages; the section index is ignored.
    int numberOfRowsInSection(UITableView&, int) override { return static_cast<int>(dmArray_.size()); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;

    const std::vector<std::shared_ptr<DirectMessage>>& dmArray() const { return dmArray_; }
    const std::shared_ptr<UITableView>& messageTableView() const { return messageTableView_; }

private:
    // Created in loadView and null before it; replies that arrive earlier do not reload it.
    std::shared_ptr<UITableView> messageTableView_;
    // Grows with each successful reply.
    std::vector<std::shared_ptr<DirectMessage>> dmArray_;
    // The pending one-shot load, replaced on each appearance and invalidated on destruction.
    std::shared_ptr<Timer> loadTimer_;
};

}  // namespace pv
