-- The local service's chat server: everybody who signed up is everybody's
-- friend, so every user sees every other user's presence. Rosters get every
-- user of the host when they load, and a user who comes online joins the
-- rosters already loaded, before the presence probes go out.
local usermanager = require "core.usermanager";
local bare_sessions = prosody.bare_sessions;

local function add_contact(roster, jid)
	if not roster[jid] then
		roster[jid] = { subscription = "both", groups = {} };
	end
end

module:hook("roster-load", function(event)
	local me = event.username .. "@" .. event.host;
	for user in usermanager.users(module.host) do
		local jid = user .. "@" .. module.host;
		if jid ~= me then add_contact(event.roster, jid); end
	end
end);

module:hook("presence/initial", function(event)
	local me = event.origin.username .. "@" .. event.origin.host;
	for jid, user in pairs(bare_sessions) do
		if jid ~= me and user.roster then add_contact(user.roster, me); end
	end
end);
