// The list of labels a person editor offers for an entry (mobile, home,
// work...), the current one ticked, with a field for a label of the user's
// own. A pick is handed on and the list goes back to the editor.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/controllers/table_view_controller.h"
#include "ui/views/text_field.h"

namespace pv {

class ABLabelPickerViewController : public UITableViewController {
public:
    using Pick = std::function<void(const std::string& label)>;
    ABLabelPickerViewController(std::vector<std::string> labels, std::optional<std::string> current, Pick pick);
    std::string className() const override { return "ABLabelPickerViewController"; }

    int numberOfSectionsInTableView(UITableView&) override { return 2; }
    int numberOfRowsInSection(UITableView&, int section) override;
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;
    void didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) override;

private:
    void picked(const std::string& label);

    std::vector<std::string> labels_;
    std::optional<std::string> current_;
    Pick pick_;
};

}  // namespace pv
