-- What Ardour lists after a start with a fresh configuration: a session on
-- the Dummy backend, then every Linux VST 2 plug-in Ardour accepted, one line
-- each ("path<TAB>uniqueID<TAB>name") into KSCAN_OUT. The plug-in path is
-- Ardour's default (also printed) unless the environment sets one.
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
print("LXVST path: " .. ARDOUR.config():get_plugin_path_lxvst())
assert(create_session(os.getenv("KSCAN_SESSION"), "scan", 48000), "cannot create a session")

local lines = {}
for info in ARDOUR.LuaAPI.list_plugins():iter() do
	if info.type == ARDOUR.PluginType.LXVST then
		lines[#lines + 1] = info.path .. "\t" .. info.unique_id .. "\t" .. info.name
	end
end
local file = assert(io.open(os.getenv("KSCAN_OUT"), "w"))
file:write(table.concat(lines, "\n"), #lines > 0 and "\n" or "")
file:close()
close_session()
