// The store of ab_register_status: address-book numbers and their lines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/ab_register_status.h"
#include "sqlite/pv_database.h"

namespace pv {

class ABMgr {
public:
    explicit ABMgr(std::shared_ptr<PVDatabase> appDb);

    // Replaces the whole table with the list in one transaction; false when
    // any row was refused (the others are stored).
    bool insertABRegisterStatusList(const std::vector<ABRegisterStatus>& list);
    // False when refused (a second row with the same number and record id).
    bool insertABRegisterStatus(const ABRegisterStatus& status);
    bool clearABRegisterStatus();

    std::vector<ABRegisterStatus> queryABRegisterStatusList();
    // A row whose line number is the number, or the number through the
    // gateway ("1081" and the number).
    std::optional<ABRegisterStatus> queryABRegisterStatusByLineNumber(const std::string& lineNumber);
    // A row whose phone number or line number is the number.
    std::optional<ABRegisterStatus> queryABRegisterStatusByPhoneNumber(const std::string& number);

    const std::shared_ptr<PVDatabase>& appDb() const { return appDb_; }
    void setAppDb(std::shared_ptr<PVDatabase> appDb) { appDb_ = std::move(appDb); }

private:
    std::shared_ptr<PVDatabase> appDb_;
};

}  // namespace pv
