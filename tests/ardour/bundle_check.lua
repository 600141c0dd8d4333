-- One LV2 or VST 3 bundle in a headless Ardour session (run by luasession
-- from tests/lv2/ardour.sh or tests/vst3/ardour.sh), the first of two
-- sessions, as check.lua checks the VST 2 build:
-- 1. what Ardour lists (name, maker, audio ports, presets) and the parameters
--    by name;
-- 2. a program from the preset menu and every setting made as a user would,
--    the latency Ardour reports against the real delay, the render compared
--    sample for sample with kestrune-host's render of the VST 2 build with the
--    same settings (for a tempo-synced LFO, that it moves with Ardour's
--    transport); the values Ardour then shows, and the session saved
--    (bundle_reopen.lua opens it in a new Ardour process);
-- 3. the same lane (a ramp and a step) on a fresh instance and on the VST 2
--    build beside it, on two tracks in one roll: the two renders must be equal
--    sample for sample, and depart from the lane's first value along the ramp.
--
-- Environment: those of common.lua, plus KCHECK_FORMAT (LV2 or VST3),
-- KCHECK_ID (the URI or the class ID as Ardour writes it) and KCHECK_PRODUCT
-- (the VST 2 build's product name, which an LV2 bundle is listed by).

local C = dofile(os.getenv("KCHECK_DIR") .. "/common.lua")
local check, same, note = C.check, C.same, C.note
local expected, work = C.expected, C.work
local format = assert(os.getenv("KCHECK_FORMAT"), "KCHECK_FORMAT unset")
local id = assert(os.getenv("KCHECK_ID"), "KCHECK_ID unset")
local product = os.getenv("KCHECK_PRODUCT")
local pluginType = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
local vst2Id = tostring(C.uniqueIdNumber(expected.uniqueID))
local lane = expected.automation

print(string.format("Ardour %s check of %s (%s)", format, C.plugin, id))
C.writeFile(work .. "/log-names", C.plugin .. "\n" .. id .. "\n")

local left, right = C.makeSignal()
local inputWav = work .. "/input.wav"
C.writeWav(inputWav, left, right)

C.startEngine()
assert(create_session(work .. "/session", "check", C.kRate), "cannot create a session")
do
	local map = Temporal.TempoMap.fetch_writable()
	map:set_tempo(Temporal.Tempo(C.kTempo, C.kTempo, 4), Temporal.timepos_t(0))
	Temporal.TempoMap.update(map)
end

-- The program names as the plug-in gives them (plugins.lua has them as
-- Ardour lists the VST 2 build's: "N - name"), or nil where Ardour shows a
-- stand-in for the VST 2 build (which answers no indexed program name).
local function programName(n)
	return (expected.programs[n + 1] or ""):match("^%d+ %- (.*)$")
end

-- What Ardour lists.
local presetUris = {}
local listed = {}
for info in ARDOUR.LuaAPI.list_plugins():iter() do
	if info.type == pluginType and info.unique_id == id then listed[#listed + 1] = info end
end
if same(#listed, 1, "Ardour lists the " .. format .. " plug-in once") then
	local info = listed[1]
	same(info.name, format == "LV2" and product or expected.name, "listed name")
	same(info.creator, expected.vendor, "listed maker")
	same(info.n_inputs:n_audio(), expected.inputs, "listed audio inputs")
	same(info.n_outputs:n_audio(), expected.outputs, "listed audio outputs")
	if format == "LV2" then
		local count = 0
		for _ in info:get_presets(false):iter() do count = count + 1 end
		same(count, #expected.programs, "every program listed as a preset")
	end
end

-- A VST 3 plug-in's programs are its factory presets, which Ardour finds on
-- an instance: each by its URI, named as the program.
local function findPresets(plug)
	if format == "LV2" then return end
	local labels = {}
	for n = 0, #expected.programs - 1 do
		local preset = plug:preset_by_uri(string.format("VST3-P:%s:%04d", id, n))
		if preset and preset.valid then
			presetUris[n + 1] = preset.uri
			labels[#labels + 1] = preset.label
		end
	end
	note("presets: " .. table.concat(labels, " | "))
	-- A single program has no program-change parameter, and Ardour lists none.
	same(#labels, #expected.programs > 1 and #expected.programs or 0, "every program a preset (none for a single one)")
end

local function newPlugin()
	local proc = ARDOUR.LuaAPI.new_plugin(Session, id, pluginType, "")
	if not check(not proc:isnil(), "Ardour instantiates the " .. format .. " plug-in") then return nil end
	return proc
end

-- The controls, named as the VST 2 build names its parameters. Ardour leaves
-- out a VST 3 parameter marked hidden (the unnamed ones), shows a read-only
-- one as an output (quadspan's SR) and adds the bypass; an LV2 bundle has a
-- port for each parameter (an unnamed one with a stand-in name). Ardour's
-- Lua reaches a parameter by its number among the controls: index maps a
-- name to it, and plain[number] turns a normalized value into the control's
-- value (a VST 3 list counts its steps). Returns index, plain and the
-- control numbers of the inputs.
local function parameters(proc)
	local plug = proc:to_insert():plugin(0)
	local index, plain, inputs, names, number = {}, {}, {}, {}, 0
	for i = 0, plug:parameter_count() - 1 do
		if plug:parameter_is_control(i) then
			if plug:parameter_is_input(i) then
				local name = plug:parameter_label(i)
				if index[name] == nil then index[name] = number end
				local _, refs = plug:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
				local lower, upper = refs[2].lower, refs[2].upper
				plain[number] = function(v) return lower + v * (upper - lower) end
				inputs[#inputs + 1] = number
				names[number] = name
			end
			number = number + 1
		end
	end
	local reporting = {}
	for _, name in ipairs(expected.reportOnly or {}) do reporting[name] = true end
	local missing = {}
	for _, name in ipairs(expected.params) do
		if name ~= "" and not reporting[name] and index[name] == nil then missing[#missing + 1] = name end
	end
	check(#missing == 0, "every named VST 2 parameter is a control input of that name", table.concat(missing, ", "))
	note(string.format("%d control inputs", #inputs))
	inputs.names = names
	return index, plain, inputs
end

local function value(proc, i)
	return (ARDOUR.LuaAPI.get_processor_param(proc, i))
end

-- The program from the preset menu, then the settings one by one, each taken
-- by the running plug-in before the next (as a user's hand makes them).
local function setUp(proc, index, plain, quiet, uri)
	local plug = proc:to_insert():plugin(0)
	if expected.program then
		uri = uri or (format == "LV2" and string.format("%s#preset-%d", id, expected.program)
			or presetUris[expected.program + 1])
		local preset = uri and plug:preset_by_uri(uri)
		local loaded = preset and preset.valid and plug:load_preset(preset)
		if not uri and format ~= "LV2" and #expected.programs == 1 then
			-- Nothing to choose: the single program is the current one.
		elseif not quiet then
			check(loaded, string.format("program %d chosen from the preset menu", expected.program), tostring(uri))
			if format ~= "LV2" and preset and preset.valid and programName(expected.program) then
				same(preset.label, programName(expected.program), "the preset is named as the program")
			end
		end
		ARDOUR.LuaAPI.usleep(20000)
	end
	for _, setting in ipairs(expected.settings) do
		local i = index[setting[1]]
		if check(i ~= nil, "parameter '" .. setting[1] .. "' found by name") then
			local set = ARDOUR.LuaAPI.set_processor_param(proc, i, plain[i](setting[2]))
			if not quiet then check(set, string.format("'%s' set to %g", setting[1], setting[2])) end
			ARDOUR.LuaAPI.usleep(20000)
		end
	end
end

local track, recorder = C.newTrack("check", left, right)

print(string.format("-- save: a program, every parameter set, a render, the session saved (at %.1f s)", C.elapsed()))
local proc = newPlugin()
local index, plain, inputs
if proc then
	C.insertAt(track, proc, 1, "plug-in inserted after the source")
	findPresets(proc:to_insert():plugin(0))
	index, plain, inputs = parameters(proc)
	setUp(proc, index, plain)
	local latency = proc:signal_latency()
	same(latency, expected.latency, "latency Ardour reports")
	C.insertAt(track, recorder, 2, "signal recorder inserted after the plug-in")
	C.roll(C.kFrames + C.kBlock)
	local outLeft, outRight = C.recorded(recorder, C.kFrames)
	if outLeft then
		C.writeWav(work .. "/ardour.wav", outLeft, outRight)
		local peak = C.peakAndStep(outLeft, outRight, 0, #outLeft)
		check(peak > 0.01, "plug-in output carries the signal", string.format("peak %g", peak))
		check(C.allFinite(outLeft, outRight), "no NaN or infinity in the output")
		-- Neither the recorder nor kestrune-host compensates latency.
		local onset = C.firstAbove(outLeft, outRight, C.kOnsetLevel)
		same(onset and onset - C.kLeadIn, latency, "real delay (signal onset in the output) equals the reported latency")
		-- The same effect code behind another entry point: the same bits, but
		-- for a filter's tiny offsets against denormals, which carry through
		-- however long it ran idle before (Ardour runs it idle in between).
		C.checkAgainstHostRender(outLeft, outRight, inputWav, "Ardour's " .. format .. " output (against the VST 2 build)",
			C.kSameSession)
	end

	-- What Ardour shows now is what the reopened session must show.
	local saved = {}
	for _, i in ipairs(inputs) do
		saved[#saved + 1] = string.format("[%d] = { %.9g, %q },", i, value(proc, i), inputs.names[i])
	end
	C.writeFile(work .. "/saved-values.lua", "return {\n" .. table.concat(saved, "\n") .. "\n}\n")
	check(Session:save_state("", false, false, false, false, false) == 0, "session saved")
	same(track:remove_processor(proc, nil, true), 0, "plug-in removed from the track")
	same(track:remove_processor(recorder, nil, true), 0, "recorder removed from the track")
end
proc, recorder = nil, nil
collectgarbage()

-- The lane on a fresh instance and on the VST 2 build, in one roll.
print(string.format("-- automation: a ramp and a step, beside the VST 2 build (at %.1f s)", C.elapsed()))
local vst2 = ARDOUR.LuaAPI.new_plugin(Session, vst2Id, ARDOUR.PluginType.LXVST, "")
proc = index and newPlugin()
if proc and check(not vst2:isnil(), "Ardour instantiates the VST 2 build beside it") then
	local vst2Index = {}
	local vst2Plug = vst2:to_insert():plugin(0)
	for i = 0, vst2Plug:parameter_count() - 1 do
		local name = vst2Plug:parameter_label(i)
		if vst2Index[name] == nil then vst2Index[name] = i end
	end
	local tracks = {}
	local vst2Preset = expected.program and string.format("VST:%s:%04d", vst2Id, expected.program)
	for _, side in ipairs({ { "automation", proc, index, plain }, { "automation-vst2", vst2, vst2Index, nil, vst2Preset } }) do
		local t, r = C.newTrack(side[1], left, right)
		C.insertAt(t, side[2], 1, side[1] .. ": plug-in inserted")
		C.insertAt(t, r, 2, side[1] .. ": recorder inserted")
		local sidePlain = side[4] or setmetatable({}, { __index = function() return function(v) return v end end })
		setUp(side[2], side[3], sidePlain, true, side[5])
		local laneIndex = side[3][lane.name]
		C.addLane(side[2], laneIndex, lane, sidePlain[laneIndex])
		tracks[#tracks + 1] = r
	end
	C.locateStart()
	C.roll(C.kFrames + C.kBlock)
	local aLeft, aRight = C.recorded(tracks[1], C.kFrames)
	local bLeft, bRight = C.recorded(tracks[2], C.kFrames)
	if aLeft and bLeft then
		C.writeWav(work .. "/ardour-automation.wav", aLeft, aRight)
		C.writeWav(work .. "/ardour-automation-vst2.wav", bLeft, bRight)
		-- A switch (audibleAt "end") is a toggle to Ardour in this format: it
		-- plays the lane's points as steps, where the VST 2 build's float
		-- follows the ramp and reaches the switching value a block later.
		local skipFrom, skipTo = C.kFrames, C.kFrames
		if lane.audibleAt == "end" then skipFrom, skipTo = C.kRampEnd - C.kBlock, C.kRampEnd + C.kBlock end
		local worst, at = C.maxDifference(aLeft, aRight, bLeft, bRight, 0, skipFrom)
		local after, afterAt = C.maxDifference(aLeft, aRight, bLeft, bRight, skipTo)
		if after > worst then worst, at = after, afterAt end
		check(worst == 0, "the lane renders bit for bit what it renders through the VST 2 build"
			.. (skipFrom < C.kFrames and string.format(" (but where the switch turns, frames %d to %d)", skipFrom, skipTo) or ""),
			string.format("largest difference %g at frame %d", worst, at))
		if skipFrom < C.kFrames then
			local turned = C.firstDifference(aLeft, aRight, bLeft, bRight, 0, skipFrom, skipTo)
			note(turned and string.format("the switch turns at frame %d here, later through the VST 2 build", turned)
				or "the switch turns where it turns through the VST 2 build")
		end
		local held = {}
		for _, setting in ipairs(expected.settings) do held[#held + 1] = setting end
		held[#held + 1] = { lane.name, lane.from }
		local heldLeft, heldRight = C.hostRender(inputWav, work .. "/host-held.wav", held, expected.program)
		if heldLeft then
			local audible = lane.audibleAt == "end" and C.kRampEnd or C.kRampStart
			local first = C.firstDifference(aLeft, aRight, heldLeft, heldRight, C.kTolerance)
			check(first and first >= audible and first < C.kRampEnd + 2 * C.kBlock + expected.latency,
				string.format("output first departs from the held value along the ramp, not before frame %d", audible),
				string.format("first difference at frame %s", tostring(first)))
		end
	end
end

proc, vst2, recorder, track = nil, nil, nil, nil
collectgarbage()
C.verdict("session")
close_session()
