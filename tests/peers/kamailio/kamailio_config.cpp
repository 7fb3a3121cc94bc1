#include "peers/kamailio/kamailio_config.h"

#include <sstream>
#include <system_error>

namespace pv::test {

namespace {

// Debian installs the modules under the multiarch folder.
std::string modulePath() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", ec)) {
        const auto candidate = entry.path() / "kamailio" / "modules";
        if (std::filesystem::exists(candidate / "tm.so", ec)) return candidate.string();
    }
    return "/usr/lib/kamailio/modules";
}

// Routing, in short:
// - REGISTER: digest check against the line table (user = From user),
//   location saved with the address the relay sent from (a NAT binding);
//   with a location folder, every change is written through to its text
//   table, which is read back at start.
// - New requests: the caller must be a line that authenticates; the number
//   dialled may carry the prefix 1081 (the call log dials numbers so) and
//   may be a user's mobile number, which stands for the user's line; a
//   number that is no line gets 410 naming that number in its Contact (the
//   phone then offers an invitation to it), a line that is not registered 480; INVITEs are record-routed and their Contact
//   (and the answer's) replaced by the relay's upstream address, so that
//   requests inside the dialog travel through the relay too.
// - Presence (PUBLISH, SUBSCRIBE) is not offered.
constexpr const char* kRouting = R"cfg(
request_route {
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    force_rport();
    if (is_method("OPTIONS") && uri == myself && $rU == $null) { sl_send_reply("200", "Keepalive"); exit; }
    if (has_totag()) { route(WITHINDLG); exit; }
    if (is_method("CANCEL")) { if (t_check_trans()) t_relay(); exit; }
    t_check_trans();
    if (is_method("REGISTER")) { route(REGISTRAR); exit; }
    if (is_method("PUBLISH|SUBSCRIBE")) { sl_send_reply("405", "Method Not Allowed"); exit; }
    if (!pv_auth_check("$fd", "$sht(lines=>$fU)", "0", "1")) { auth_challenge("$fd", "0"); exit; }
    consume_credentials();
    if ($rU =~ "^1081[0-9]+$") $rU = $(rU{s.substr,4,0});
    if ($sht(numbers=>$rU) != $null) $rU = $sht(numbers=>$rU);
    if ($sht(lines=>$rU) == $null) { append_to_reply("Contact: <sip:$rU@$rd>\r\n"); sl_send_reply("410", "No Line"); exit; }
    if (!lookup("location")) { sl_send_reply("480", "Not Registered"); exit; }
    if (is_method("INVITE")) { record_route(); fix_nated_contact(); t_on_reply("NATREPLY"); }
    if (!t_relay()) sl_reply_error();
}

route[REGISTRAR] {
    if (!pv_auth_check("$fd", "$sht(lines=>$fU)", "0", "1")) { auth_challenge("$fd", "0"); exit; }
    consume_credentials();
    fix_nated_register();
    if (!save("location")) sl_reply_error();
}

route[WITHINDLG] {
    if (loose_route()) {
        if (is_method("INVITE|UPDATE")) { fix_nated_contact(); t_on_reply("NATREPLY"); }
        if (!t_relay()) sl_reply_error();
        exit;
    }
    if (is_method("ACK")) { if (t_check_trans()) t_relay(); exit; }
    sl_send_reply("404", "Not Here");
}

onreply_route[NATREPLY] {
    if (is_present_hf("Contact")) fix_nated_contact();
}
)cfg";

}  // namespace

std::string kamailioConfiguration(const KamailioConfig& config) {
    std::ostringstream c;
    c << "#!KAMAILIO\n"
         "debug=2\n"
         "log_stderror=yes\n"
         "fork=yes\n"
         "children=2\n"
         "disable_tcp=yes\n"
         "auto_aliases=no\n"
         "listen=udp:127.0.0.1:" << config.port << " advertise 127.0.0.1:" << config.advertisedPort << "\n"
         "alias=\"127.0.0.1:" << config.advertisedPort << "\"\n"
         "mpath=\"" << modulePath() << "/\"\n";
    const bool keepsLocations = !config.locationFolder.empty();
    if (keepsLocations) c << "loadmodule \"db_text.so\"\n";
    for (const char* module : {"kex", "corex", "tm", "sl", "rr", "pv", "maxfwd", "usrloc", "registrar", "textops",
                               "siputils", "ctl", "htable", "auth", "nathelper"})
        c << "loadmodule \"" << module << ".so\"\n";
    c << "modparam(\"ctl\", \"binrpc\", \"unix:" << config.controlSocket.string() << "\")\n";
    if (keepsLocations)
        // The text tables are written out when Kamailio ends.
        c << "modparam(\"usrloc\", \"db_mode\", 1)\n"
             "modparam(\"usrloc\", \"db_url\", \"text://"
          << std::filesystem::absolute(config.locationFolder).string() << "\")\n";
    else
        c << "modparam(\"usrloc\", \"db_mode\", 0)\n";
    c << "modparam(\"htable\", \"htable\", \"" << kKamailioLineTable << "=>size=8;\")\n"
         "modparam(\"htable\", \"htable\", \"" << kKamailioNumberTable << "=>size=8;\")\n"
         "modparam(\"registrar\", \"received_avp\", \"$avp(RECEIVED)\")\n"
         "modparam(\"nathelper\", \"received_avp\", \"$avp(RECEIVED)\")\n"
         "modparam(\"rr\", \"enable_full_lr\", 1)\n"
      << kRouting;
    return c.str();
}

}  // namespace pv::test
