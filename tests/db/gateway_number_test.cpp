// Numbers through the call manager's gateway, both ways: the call log, the
// in-call screen, the unknown-number screen and the address-book
// registrations all go by these.
#include "db/gateway_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pv {
namespace {

TEST(GatewayNumber, GoesThroughTheGatewayOnceAndComesBackToTheNumberBehindIt) {
    struct Case {
        std::string number, throughGateway;
        std::optional<std::string> behind;
    };
    for (const Case& c : std::vector<Case>{
             {"13912345678", "108113912345678", std::nullopt},
             {"108113912345678", "108113912345678", "13912345678"},
             {"010-1234", "1081010-1234", std::nullopt},
             // The prefix alone calls nobody behind it.
             {"1081", "1081", std::nullopt},
             {"108", "1081108", std::nullopt},
             {"", "1081", std::nullopt},
         }) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(gatewayNumber(c.number), c.throughGateway);
        EXPECT_EQ(numberBehindGateway(c.number), c.behind);
    }
}

TEST(GatewayNumber, ALoggedPeerIsCalledBackAtItsLineOnlyWhenItsNameIsTheNumber) {
    struct Case {
        std::string number, shownName, calledAt;
    };
    for (const Case& c : std::vector<Case>{
             {"8001003", "8001003", "8001003"},
             {"13912345678", "王五", "108113912345678"},
             {"8001002", "13800000002", "10818001002"},
             // A name found for a gateway number leaves it as it is.
             {"108113912345679", "赵六", "108113912345679"},
             {"010-1234", "", "1081010-1234"},
         }) {
        SCOPED_TRACE(c.number + " " + c.shownName);
        EXPECT_EQ(callBackNumber(c.number, c.shownName), c.calledAt);
    }
}

}  // namespace
}  // namespace pv
