-- The service's data-update messages: the local account server connects to
-- this module's loopback port and writes one line per message, "JID JSON";
-- the module sends JSON as a chat message from the service's own account
-- "parlavox" on JID's host to the bare JID, and answers "ok" (or "error"
-- for a line it cannot read or a host it does not serve). A user who is
-- offline misses the message, as phones do when the real service sends one:
-- they download at their next start. Network services are global, so the
-- module is too.
module:set_global();

local st = require "util.stanza";
local jid = require "util.jid";

local buffers = {};

local function deliver(conn, line)
	local to, body = line:match("^(%S+) (.+)$");
	local user, host = jid.split(to or "");
	if not user or not prosody.hosts[host] then
		conn:write("error\n");
		return;
	end
	module:context(host):send(st.message({ from = "parlavox@" .. host, to = user .. "@" .. host, type = "chat" })
		:tag("body"):text(body):up());
	conn:write("ok\n");
end

local listener = {};

function listener.onconnect(conn)
	buffers[conn] = "";
end

function listener.onincoming(conn, data)
	local buffer = (buffers[conn] or "") .. data;
	for line in buffer:gmatch("([^\n]*)\n") do
		deliver(conn, line);
	end
	buffers[conn] = buffer:match("([^\n]*)$");
end

function listener.ondisconnect(conn)
	buffers[conn] = nil;
end

module:provides("net", {
	name = "parlavox_data_update";
	listener = listener;
	default_port = 5298;
});
