-- The second Ardour session of an LV2 or VST 3 check (run by luasession after
-- bundle_check.lua), as reopen.lua for the VST 2 build: opens the saved
-- session in a new Ardour process, reads every parameter back through Ardour,
-- saves it again (the plug-in's own state must come back as saved) and
-- renders the test signal again: sample for sample the render made before
-- saving.
--
-- Environment as for bundle_check.lua; writes KCHECK_WORK/verdict-reopen.

local C = dofile(os.getenv("KCHECK_DIR") .. "/common.lua")
local check, same, note = C.check, C.same, C.note
local expected, work = C.expected, C.work
local format = os.getenv("KCHECK_FORMAT")

print(string.format("Ardour %s check of %s, reopened", format, C.plugin))
local saved = dofile(work .. "/saved-values.lua")

C.startEngine()
assert(load_session(work .. "/session", "check"), "cannot open the saved session")

local track = Session:route_by_name("check")
local proc, source, recorder
if check(not track:isnil(), "the track is back") then
	for i = 0, 8 do
		local p = track:nth_plugin(i)
		if p:isnil() then break end
		if p:name() == "Kestrune Signal Source" then
			source = p
		elseif p:name() == "Kestrune Signal Recorder" then
			recorder = p
		else
			proc = p
		end
	end
end

-- The plug-in's own part of a saved session file: a VST 3 plug-in's state
-- chunk, an LV2 plug-in's port values (Ardour's controls beside them keep
-- what Ardour last set).
local function pluginState(file)
	local text = C.readFile(work .. "/session/" .. file) or ""
	local from = text:find('<Processor id="%d+" name="' .. (proc and proc:name() or "?"):gsub("%p", "%%%0") .. '"')
	if not from then return nil end
	local element = text:sub(from, text:find("</Processor>", from, true))
	if format ~= "LV2" then return element:match("<chunk>%s*(.-)%s*</chunk>") end
	local ports = {}
	for port in element:gmatch("<Port [^>]*>") do ports[#ports + 1] = port end
	return #ports > 0 and table.concat(ports, "\n") or nil
end

if check(proc ~= nil and source ~= nil and recorder ~= nil, "plug-in, signal source and recorder are back") then
	-- A value one parameter pushed in another reaches a VST 3 host's control
	-- only with the state: the reopened control shows the plug-in's value.
	local pushed = {}
	for _, name in ipairs(format ~= "LV2" and expected.pushed or {}) do pushed[name] = true end
	local wrong, count = {}, 0
	for i, entry in pairs(saved) do
		count = count + 1
		local was, name = entry[1], entry[2]
		local v = ARDOUR.LuaAPI.get_processor_param(proc, i)
		if string.format("%.9g", v) ~= string.format("%.9g", was) then
			local text = string.format("%d '%s' %.9g (saved %.9g)", i, name, v, was)
			if pushed[name] then note("pushed by another parameter: " .. text) else wrong[#wrong + 1] = text end
		end
	end
	check(count > 0 and #wrong == 0, string.format("all %d control values as saved", count), table.concat(wrong, ", "))

	check(Session:save_state("reopened", false, false, false, false, false) == 0, "reopened session saved as a snapshot")
	local before, after = pluginState("check.ardour"), pluginState("reopened.ardour")
	check(before ~= nil and before == after, "the plug-in's saved state comes back as saved (saved again)",
		string.format("saved: %s\nnow:   %s", tostring(before), tostring(after)))

	C.renderAgain(source, recorder, "ardour.wav", "ardour-reopened.wav")
end

proc, source, recorder = nil, nil, nil
collectgarbage()
C.verdict("reopen")
close_session()
