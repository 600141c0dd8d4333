-- The second Ardour session of a check (run by luasession from run.sh after
-- check.lua): opens the session check.lua saved, in a new Ardour process,
-- reads every parameter back through Ardour and renders the test signal
-- again. Every value must be as saved and the render sample for sample the
-- one made before saving. Prints the calls the reopen made, from the call log.
--
-- Environment as for check.lua; writes KCHECK_WORK/verdict-reopen.

local C = dofile(os.getenv("KCHECK_DIR") .. "/common.lua")
local check, same, note = C.check, C.same, C.note
local expected, work = C.expected, C.work

print(string.format("Ardour check of %s, reopened", C.plugin))
local saved = dofile(work .. "/saved-values.lua")

C.startEngine()
C.mark("load")
assert(load_session(work .. "/session", "check"), "cannot open the saved session")
C.mark("loaded")

local track = Session:route_by_name("check")
local proc, source, recorder
if check(not track:isnil(), "the track is back") then
	for i = 0, 8 do
		local p = track:nth_plugin(i)
		if p:isnil() then break end
		if p:name() == expected.name then proc = p end
		if p:name() == "Kestrune Signal Source" then source = p end
		if p:name() == "Kestrune Signal Recorder" then recorder = p end
	end
end

print("-- what the reopen called (in order):")
for _, line in ipairs(C.summarize(C.calls(nil, "loaded"))) do note(line) end

if check(proc ~= nil and source ~= nil and recorder ~= nil, "plug-in, signal source and recorder are back") then
	-- Every value as saved, read through Ardour.
	local count = proc:to_insert():plugin(0):parameter_count()
	same(count, #expected.params, "parameter count")
	local wrong = {}
	for i = 0, count - 1 do
		local v = ARDOUR.LuaAPI.get_processor_param(proc, i)
		if string.format("%.9g", v) ~= string.format("%.9g", saved[i]) then
			wrong[#wrong + 1] = string.format("%d '%s' %.9g (saved %.9g)", i, expected.params[i + 1], v, saved[i])
		end
	end
	check(#wrong == 0, string.format("all %d parameter values as saved", count), table.concat(wrong, ", "))

	-- Ardour's controls show what it restored; what the plug-in itself holds
	-- shows when Ardour saves again: its getParameter answers, one by one.
	local function pluginValues(file)
		local text = C.readFile(work .. "/session/" .. file) or ""
		return text:match("<lxvst[^>]*>%s*<parameters%s([^>]*)/>")
	end
	check(Session:save_state("reopened", false, false, false, false, false) == 0, "reopened session saved as a snapshot")
	local before, after = pluginValues("check.ardour"), pluginValues("reopened.ardour")
	check(before ~= nil and before == after, "the plug-in holds every value as saved (its own answers, saved again)",
		string.format("saved: %s\nnow:   %s", tostring(before), tostring(after)))

	C.renderAgain(source, recorder, "ardour.wav", "ardour-reopened.wav")
end

proc, source, recorder = nil, nil, nil
collectgarbage()
C.verdict("reopen")
close_session()
