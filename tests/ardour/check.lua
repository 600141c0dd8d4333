-- One plug-in in a headless Ardour session (run by luasession from run.sh),
-- the first of two sessions:
-- 1. what Ardour's scan and session saw of it, against plugins.lua;
-- 2. a program chosen and every parameter set as a user would, a render of
--    the test signal compared sample for sample with kestrune-host's, the
--    values Ardour then shows, and the session saved (reopen.lua opens it in
--    a new Ardour process);
-- 3. a fresh instance with an automation lane (a ramp and a step) rendered,
--    and kestrune-host given the parameter changes Ardour made at the frames
--    it made them must render the same;
-- 4. the plug-in deactivated while signal plays and activated again in
--    silence: the calls that arrive, no ghost of the old tail, no click, no NaN.
--
-- Environment (set by run.sh): KCHECK_PLUGIN, KCHECK_SO, KCHECK_WORK,
-- KCHECK_CACHE (the scan's cache file), KCHECK_BLACKLIST, KCHECK_HOST,
-- KCHECK_TABLE, KCHECK_DIR, KESTRUNE_CALL_LOG. Writes "pass" or "fail" into
-- KCHECK_WORK/verdict-session.

local C = dofile(os.getenv("KCHECK_DIR") .. "/common.lua")
local check, same, note = C.check, C.same, C.note
local expected, work = C.expected, C.work
local cacheFile = os.getenv("KCHECK_CACHE")
local blacklistFile = os.getenv("KCHECK_BLACKLIST")

-- The second roll: the automation part (the test signal again, the lane's
-- ramp and step inside it), then a steady burst during which the plug-in is
-- deactivated, silence in which it is activated again, and a second burst.
local kRampStart, kRampEnd, kStep = C.kRampStart, C.kRampEnd, C.kStep
-- The windows for deactivating and activating are wide (the script's own
-- thread may be late under load).
local kBurst1, kBurst1End = 57344, 106496
local kDeactivateAt = 65536
local kActivateAt = 110592
local kBurst2, kBurst2End = 155648, 167936
local kBurstEdge = 480
local kTotal = 172000

print(string.format("Ardour check of %s (%s)", C.plugin, C.soPath))

-- Names Ardour's log lines are searched for (run.sh).
C.writeFile(work .. "/log-names", C.plugin .. "\n" .. expected.name .. "\n")

-- What Ardour's scanner recorded.
local uid = C.uniqueIdNumber(expected.uniqueID)
do
	local blacklist = blacklistFile and C.readFile(blacklistFile) or ""
	check(not blacklist:find(C.plugin .. ".so", 1, true), "not blacklisted", blacklist)
	local cache = C.readFile(cacheFile) or ""
	local info = cache:match("<VST2Info%s[^>]*>")
	if check(info ~= nil, "scanner cached the plug-in", cache) then
		local function field(name) return info:match("%s" .. name .. "=\"([^\"]*)\"") end
		same(field("id"), tostring(uid), "scanned uniqueID '" .. expected.uniqueID .. "'")
		same(field("name"), expected.name, "scanned name")
		same(field("creator"), expected.vendor, "scanned vendor")
		same(field("n_inputs"), tostring(expected.inputs), "scanned inputs")
		same(field("n_outputs"), tostring(expected.outputs), "scanned outputs")
		same(field("has_editor"), expected.editor and "1" or "0", "scanned editor flag")
		same(field("is_instrument"), "0", "scanned as an effect, not an instrument")
		same(field("can_process_replace"), "1", "scanned replacing processing")
	end
end

-- The signals: the test signal for the first roll (input.wav), and the whole
-- second roll (input-roll2.wav).
local left, right = C.makeSignal()
local inputWav = work .. "/input.wav"
C.writeWav(inputWav, left, right)
local left2, right2 = {}, {}
for k = 1, kTotal do
	left2[k], right2[k] = left[k] or 0.0, right[k] or 0.0
end
C.addBurst(left2, right2, kBurst1, kBurst1End, kBurstEdge, 0.5)
C.addBurst(left2, right2, kBurst2, kBurst2End, kBurstEdge, 0.5)
local input2Wav = work .. "/input-roll2.wav"
C.writeWav(input2Wav, left2, right2)

C.startEngine()
assert(create_session(work .. "/session", "check", C.kRate), "cannot create a session")
same(Session:nominal_sample_rate(), C.kRate, "session sample rate")
same(Session:get_block_size(), C.kBlock, "session block size")
do
	local map = Temporal.TempoMap.fetch_writable()
	map:set_tempo(Temporal.Tempo(C.kTempo, C.kTempo, 4), Temporal.timepos_t(0))
	Temporal.TempoMap.update(map)
	same(Temporal.TempoMap.read():quarters_per_minute_at(Temporal.timepos_t(0)), C.kTempo, "session tempo")
end

local listed = {}
for info in ARDOUR.LuaAPI.list_plugins():iter() do
	if info.type == ARDOUR.PluginType.LXVST then listed[#listed + 1] = info end
end
if same(#listed, 1, "plug-ins Ardour lists on the path") then
	local info = listed[1]
	same(info.unique_id, tostring(uid), "listed uniqueID")
	same(info.name, expected.name, "listed name")
	same(info.creator, expected.vendor, "listed vendor")
	same(info.n_inputs:n_audio(), expected.inputs, "listed audio inputs")
	same(info.n_outputs:n_audio(), expected.outputs, "listed audio outputs")
	local presets = {}
	for preset in info:get_presets(false):iter() do presets[#presets + 1] = preset.label end
	same(table.concat(presets, " | "), table.concat(expected.programs, " | "), "programs listed as presets")
end

local function newPlugin()
	local proc = ARDOUR.LuaAPI.new_plugin(Session, tostring(uid), ARDOUR.PluginType.LXVST, "")
	if not check(not proc:isnil(), "Ardour instantiates the plug-in by uniqueID") then return nil end
	return proc
end

-- Parameter index by name, checking the names on the way.
local function parameterIndex(proc)
	local plug = proc:to_insert():plugin(0)
	local count = plug:parameter_count()
	same(count, #expected.params, "parameter count")
	local index, wrongNames = {}, {}
	for i = 0, count - 1 do
		local name = plug:parameter_label(i)
		if index[name] == nil then index[name] = i end
		if name ~= expected.params[i + 1] then
			wrongNames[#wrongNames + 1] = string.format("%d '%s' (expected '%s')", i, name, tostring(expected.params[i + 1]))
		end
	end
	check(#wrongNames == 0, "parameter names", table.concat(wrongNames, ", "))
	return index, count
end

local function value(proc, i)
	return (ARDOUR.LuaAPI.get_processor_param(proc, i))
end

-- The program from the preset menu, then the settings one by one, each of
-- which must move its parameter away from where it was.
local function setUp(proc, index, quiet)
	local plug = proc:to_insert():plugin(0)
	if expected.program then
		local preset = plug:preset_by_uri(string.format("VST:%d:%04d", uid, expected.program))
		if expected.programName and not quiet then
			C.writeFile(C.callLog .. ".program-name", expected.programName)
		end
		local loaded = preset and preset.valid and plug:load_preset(preset)
		if not quiet then check(loaded, string.format("program %d chosen from the preset menu", expected.program)) end
	end
	for _, setting in ipairs(expected.settings) do
		local i = index[setting[1]]
		if check(i ~= nil, "parameter '" .. setting[1] .. "' found by name") then
			local before = value(proc, i)
			local set = ARDOUR.LuaAPI.set_processor_param(proc, i, setting[2])
			if not quiet then
				check(set and value(proc, i) ~= before, string.format("'%s' set to %g (was %g)", setting[1], setting[2], before))
			end
		end
	end
end

local insertAt, newTrack, locateStart = C.insertAt, C.newTrack, C.locateStart
local track, recorder = newTrack("check", left, right)

-- First roll: the settings a user makes, then save.
print(string.format("-- save: a program, every parameter set, a render, the session saved (at %.1f s)", C.elapsed()))
local rendered, latency, index
C.mark("first instance")
local proc = newPlugin()
if proc then
	insertAt(track, proc, 1, "plug-in inserted after it")
	local count
	index, count = parameterIndex(proc)
	setUp(proc, index)
	if expected.programName then
		local renamed = false
		for _, call in ipairs(C.calls("first instance")) do
			renamed = renamed or (call.kind == "d" and call.opcode == 4 and call.text == expected.programName)
		end
		check(renamed, string.format("program renamed '%s' (through the call log: Ardour has no way to)",
			expected.programName))
	end
	latency = proc:signal_latency()
	same(latency, expected.latency, "latency Ardour reports")
	insertAt(track, recorder, 2, "signal recorder inserted after the plug-in")

	C.mark("roll 1")
	C.roll(C.kFrames + C.kBlock)
	local recLeft, recRight = C.recorded(recorder, C.kFrames)
	if recLeft then
		rendered = work .. "/ardour.wav"
		C.writeWav(rendered, recLeft, recRight)
	end

	-- What Ardour shows now is what the reopened session must show.
	local saved = {}
	for i = 0, count - 1 do saved[#saved + 1] = string.format("[%d] = %.9g,", i, value(proc, i)) end
	C.writeFile(work .. "/saved-values.lua", "return {\n" .. table.concat(saved, "\n") .. "\n}\n")
	C.mark("save")
	check(Session:save_state("", false, false, false, false, false) == 0, "session saved")
	C.mark("saved")

	-- Ardour closes and deletes the plug-in once the last reference is gone.
	same(track:remove_processor(proc, nil, true), 0, "plug-in removed from the track")
	same(track:remove_processor(recorder, nil, true), 0, "recorder removed from the track")
end
proc, recorder = nil, nil
collectgarbage()

-- Ardour's render against kestrune-host's.
if rendered then
	local rate, outLeft, outRight = C.readWav(rendered)
	if check(rate ~= nil, "Ardour's render readable", outLeft) then
		same(rate, C.kRate, "render sample rate")
		same(#outLeft, C.kFrames, "render length")
		local peak = C.peakAndStep(outLeft, outRight, 0, #outLeft)
		check(peak > 0.01, "plug-in output carries the signal", string.format("peak %g", peak))
		check(C.allFinite(outLeft, outRight), "no NaN or infinity in the output")

		-- Neither the recorder nor kestrune-host compensates latency, so the
		-- signal's first frame shows up exactly the real delay later.
		local onset = C.firstAbove(outLeft, outRight, C.kOnsetLevel)
		same(onset and onset - C.kLeadIn, latency, "real delay (signal onset in the output) equals the reported latency")

		C.checkAgainstHostRender(outLeft, outRight, inputWav, "Ardour's output")
	end
end

-- Second roll: a fresh instance, the same program and settings, a lane.
print(string.format("-- automation: a ramp and a step; then deactivated and activated again (at %.1f s)", C.elapsed()))
local lane = expected.automation
C.mark("second instance")
proc = newPlugin()
local roll2Left, roll2Right
if proc and index then
	track, recorder = newTrack("automation", left2, right2)
	insertAt(track, proc, 1, "fresh plug-in inserted on a second track")
	insertAt(track, recorder, 2, "signal recorder inserted after it")
	setUp(proc, index, true)
	locateStart()
	C.mark("automation")
	local laneIndex = index[lane.name]
	C.addLane(proc, laneIndex, lane)
	ARDOUR.LuaAPI.usleep(50000)

	C.mark("roll 2")
	C.roll(kTotal + C.kBlock, {
		{ kDeactivateAt, function() C.mark("deactivate"); proc:deactivate(); C.mark("deactivated") end },
		{ kActivateAt, function() C.mark("activate"); proc:activate(); C.mark("activated") end },
	})
	C.mark("rolled")
	roll2Left, roll2Right = C.recorded(recorder, kTotal)
	if roll2Left then C.writeWav(work .. "/ardour-roll2.wav", roll2Left, roll2Right) end
	note(string.format("second roll done (at %.1f s)", C.elapsed()))
end

-- The instance that played the second roll: the one processing during it.
local calls = C.calls("roll 2", "rolled")
local instance
for _, call in ipairs(calls) do
	if call.kind == "p" and call.position > 0 then instance = call.instance; break end
end

-- Automation: the changes Ardour made, at the frames of the blocks they came before.
if roll2Left and instance then
	local laneName, laneIndex = lane.name, index[lane.name]
	local timed, current, pending, splits, others = {}, nil, {}, 0, {}
	for _, call in ipairs(C.calls("automation", "deactivate")) do
		if call.instance == instance and call.kind == "s" and call.index ~= laneIndex then
			others[#others + 1] = string.format("%d to %g", call.index, call.value)
		elseif call.instance == instance and call.kind == "s" then
			pending[#pending + 1] = call.value
		elseif call.instance == instance and call.kind == "p" then
			for _, v in ipairs(pending) do timed[#timed + 1] = { call.position, laneName, v }; current = v end
			if #pending == 0 and call.position % C.kBlock ~= 0 and current then
				timed[#timed + 1] = { call.position, laneName, current }  -- Ardour split the block here
			end
			if call.position % C.kBlock ~= 0 then splits = splits + 1 end
			pending = {}
		end
	end
	local ramp, stepAt = 0, nil
	for _, change in ipairs(timed) do
		if change[1] > kRampStart and change[1] <= kRampEnd then ramp = ramp + 1 end
		if math.abs(change[3] - lane.step) < 1e-6 and change[1] > kStep and not stepAt then stepAt = change[1] end
	end
	check(#others == 0, "automation sets only the lane's parameter", table.concat(others, ", "))
	note(string.format("Ardour set '%s' %d times, %d of them along the ramp; %d blocks split off the grid",
		laneName, #timed, ramp, splits))
	check(ramp >= (kRampEnd - kRampStart) // C.kBlock - 1, "the ramp arrives as one change per block",
		string.format("%d changes along a ramp of %d blocks", ramp, (kRampEnd - kRampStart) // C.kBlock))
	same(stepAt, kStep + C.kTick, "the step arrives at its own frame, the block split there")

	local hostLeft, hostRight = C.hostRender(input2Wav, work .. "/host-automation.wav", expected.settings,
		expected.program, timed)
	if hostLeft then
		local worst, at = C.maxDifference(roll2Left, roll2Right, hostLeft, hostRight, 0, kBurst1)
		check(worst <= C.kTolerance, "kestrune-host given Ardour's changes at their frames renders what Ardour did",
			string.format("largest difference %g at frame %d", worst, at))
		note(string.format("largest difference %g", worst))
	end

	-- The output changes where the lane does: against the lane's first value
	-- held throughout, and against the lane without its step.
	local held = {}
	for _, setting in ipairs(expected.settings) do held[#held + 1] = setting end
	held[#held + 1] = { laneName, lane.from }
	local heldLeft, heldRight = C.hostRender(input2Wav, work .. "/host-held.wav", held, expected.program)
	local audible = lane.audibleAt == "end" and kRampEnd or kRampStart
	local slack = 2 * C.kBlock + (latency or 0)
	if heldLeft then
		local first = C.firstDifference(roll2Left, roll2Right, heldLeft, heldRight, C.kTolerance, 0, kBurst1)
		-- (A modulated parameter may be heard only later along the ramp.)
		check(first and first >= audible and first < kRampEnd + slack,
			string.format("output first departs from the held value along the ramp, not before frame %d", audible),
			string.format("first difference at frame %s", tostring(first)))
	end
	local noStep = {}
	for _, change in ipairs(timed) do
		if change[1] <= kStep then noStep[#noStep + 1] = change end
	end
	local flatLeft, flatRight = C.hostRender(input2Wav, work .. "/host-no-step.wav", expected.settings,
		expected.program, noStep)
	if flatLeft then
		local first = C.firstDifference(roll2Left, roll2Right, flatLeft, flatRight, C.kTolerance, 0, kBurst1)
		check(first and first >= kStep and first < kStep + C.kTick + slack,
			string.format("the step changes the output at its frame (%d)", kStep + C.kTick),
			string.format("first difference from the lane without the step at frame %s", tostring(first)))
	end
end

-- Deactivation and activation.
if roll2Left and instance then
	local seen, between, suspendAt, resumeAt, lastEnd = {}, 0, nil, nil, nil
	for _, call in ipairs(C.calls("roll 2", "rolled")) do
		if call.instance == instance then
			if call.kind == "d" and call.opcode == 12 then
				seen[#seen + 1] = string.format("effMainsChanged(%d) on thread %d", call.value, call.thread)
				if call.value == 0 then suspendAt = lastEnd else resumeAt = true end
			elseif call.kind == "p" then
				if suspendAt and not resumeAt then between = between + 1 end
				if resumeAt == true then resumeAt = call.position end
				lastEnd = call.position + call.frames
			end
		end
	end
	note("calls on deactivating and activating: " .. (#seen > 0 and table.concat(seen, ", ") or "none"))
	check(#seen == 2 and seen[1]:find("(0)", 1, true) and seen[2]:find("(1)", 1, true),
		"deactivating suspends (effMainsChanged 0), activating resumes (effMainsChanged 1)", table.concat(seen, ", "))
	same(between, 0, "no processing while deactivated")
	if type(suspendAt) == "number" and type(resumeAt) == "number" then
		note(string.format("suspended after frame %d, resumed at frame %d", suspendAt, resumeAt))
		check(suspendAt > kBurst1 + kBurstEdge and suspendAt < kBurst1End - kBurstEdge,
			"deactivated while the signal plays", tostring(suspendAt))
		check(resumeAt > kBurst1End and resumeAt < kBurst2 - 4096, "activated again in silence", tostring(resumeAt))
		local bypassed = C.maxDifference(roll2Left, roll2Right, left2, right2, suspendAt, kBurst1End)
		note(string.format("while deactivated Ardour passes the input through (largest difference %g)", bypassed))

		-- Nothing of the old signal may come out after the plug-in is back.
		local ghost = C.peakAndStep(roll2Left, roll2Right, resumeAt, kBurst2)
		check(ghost <= C.kOnsetLevel, "silence after activation (no ghost of the old tail)",
			string.format("peak %g between frames %d and %d", ghost, resumeAt, kBurst2))

		-- The second burst through the reactivated plug-in steps no more than
		-- through a fresh one.
		local fresh, freshRight = {}, {}
		for k = 1, kTotal do
			local inside = k - 1 >= kBurst2
			fresh[k], freshRight[k] = inside and left2[k] or 0.0, inside and right2[k] or 0.0
		end
		local freshWav = work .. "/input-burst2.wav"
		C.writeWav(freshWav, fresh, freshRight)
		local afterStep = {}
		for _, setting in ipairs(expected.settings) do afterStep[#afterStep + 1] = setting end
		afterStep[#afterStep + 1] = { lane.name, lane.step }
		local l, r = C.hostRender(freshWav, work .. "/host-burst2.wav", afterStep, expected.program)
		if l then
			local _, ardourStep = C.peakAndStep(roll2Left, roll2Right, kBurst2, kTotal)
			local _, freshStep = C.peakAndStep(l, r, kBurst2, kTotal)
			check(ardourStep <= 1.5 * freshStep + 1e-3, "no click after activation (steps as through a fresh instance)",
				string.format("largest step %g, through a fresh instance %g", ardourStep, freshStep))
			note(string.format("largest step after activation %g, through a fresh instance %g", ardourStep, freshStep))
		end
	end
	local ok, at = C.allFinite(roll2Left, roll2Right)
	check(ok, "no NaN or infinity in the second roll", "at frame " .. tostring(at))
end

-- Every block the plug-in put out in this session, as the call log counted.
do
	local bad, blocks = 0, 0
	for _, call in ipairs(C.calls()) do
		if call.kind == "p" then
			blocks = blocks + 1
			bad = bad + call.nonFinite
		end
	end
	check(blocks > 0 and bad == 0, "no NaN or infinity in any block processed",
		string.format("%d samples in %d blocks", bad, blocks))
end

C.verdict("session")
proc, recorder = nil, nil
collectgarbage()
close_session()
