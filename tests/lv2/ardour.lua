-- One LV2 bundle in a headless Ardour session (run by luasession from
-- ardour.sh), as the VST 2 build is checked in tests/ardour: what Ardour lists
-- (name, maker, audio ports, presets), the parameters by name, a program from
-- the preset menu and every setting made as a user would, the latency Ardour
-- reports against the real delay of the signal, and the render compared sample
-- for sample with kestrune-host's render of the VST 2 build with the same
-- settings; for a tempo-synced LFO, that it moves with Ardour's transport.
--
-- Environment (set by ardour.sh): those of tests/ardour/common.lua, plus
-- KCHECK_URI (the plug-in's URI) and KCHECK_PRODUCT (the VST 2 build's name).

local C = dofile(os.getenv("KCHECK_DIR") .. "/common.lua")
local check, same, note = C.check, C.same, C.note
local expected, work = C.expected, C.work
local uri = assert(os.getenv("KCHECK_URI"), "KCHECK_URI unset")
local product = os.getenv("KCHECK_PRODUCT")

print(string.format("Ardour LV2 check of %s (%s)", C.plugin, uri))
C.writeFile(work .. "/log-names", C.plugin .. "\n" .. uri .. "\n")

local left, right = C.makeSignal()
local inputWav = work .. "/input.wav"
C.writeWav(inputWav, left, right)

C.startEngine()
assert(create_session(work .. "/session", "lv2check", C.kRate), "cannot create a session")
do
	local map = Temporal.TempoMap.fetch_writable()
	map:set_tempo(Temporal.Tempo(C.kTempo, C.kTempo, 4), Temporal.timepos_t(0))
	Temporal.TempoMap.update(map)
end

-- What Ardour lists.
local listed = {}
for info in ARDOUR.LuaAPI.list_plugins():iter() do
	if info.type == ARDOUR.PluginType.LV2 and info.unique_id == uri then listed[#listed + 1] = info end
end
if same(#listed, 1, "Ardour lists the LV2 plug-in once") then
	local info = listed[1]
	same(info.name, product, "listed name (the VST 2 build's product name)")
	same(info.creator, expected.vendor, "listed maker")
	same(info.n_inputs:n_audio(), expected.inputs, "listed audio inputs")
	same(info.n_outputs:n_audio(), expected.outputs, "listed audio outputs")
	local presets = {}
	for preset in info:get_presets(false):iter() do presets[#presets + 1] = preset.uri end
	same(#presets, #expected.programs, "every program listed as a preset")
end

local proc = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
if not check(not proc:isnil(), "Ardour instantiates the LV2 plug-in by URI") then
	C.verdict("session")
	close_session()
	return
end
local plug = proc:to_insert():plugin(0)

-- The control inputs, named as the VST 2 build names its parameters (a
-- parameter the VST 2 build leaves unnamed has a stand-in name here); a
-- parameter that only reports is a control output instead.
local reporting = {}
for _, name in ipairs(expected.reportOnly or {}) do reporting[name] = true end
local settable = {}
for _, name in ipairs(expected.params) do
	if not reporting[name] then settable[#settable + 1] = name end
end
local index, inputs, controls, wrong, reported = {}, 0, 0, {}, {}
for i = 0, plug:parameter_count() - 1 do
	if plug:parameter_is_control(i) then
		controls = controls + 1
		local name = plug:parameter_label(i)
		if not plug:parameter_is_input(i) then
			reported[name] = true
		else
			inputs = inputs + 1
			local wanted = settable[inputs]
			if wanted ~= "" and name ~= wanted then
				wrong[#wrong + 1] = string.format("%d '%s' (expected '%s')", i, name, tostring(wanted))
			end
			-- Ardour's Lua sets a parameter by its place among all the
			-- controls, outputs included.
			if index[name] == nil then index[name] = controls - 1 end
		end
	end
end
same(inputs, #settable, "one control input per settable VST 2 parameter")
check(#wrong == 0, "control inputs named as the VST 2 parameters", table.concat(wrong, ", "))
for name in pairs(reporting) do
	check(reported[name], "'" .. name .. "', which only reports, is a control output")
end

local source = ARDOUR.LuaAPI.new_luaproc(Session, "Kestrune Signal Source")
assert(not source:isnil(), "signal source script not found")
C.fillSource(source, left, right)
local track = Session:new_audio_track(2, 2, nil, 1, "lv2check", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true):front()
same(track:add_processor_by_index(source, 0, nil, true), 0, "signal source inserted")
same(track:add_processor_by_index(proc, 1, nil, true), 0, "plug-in inserted after it")

-- The program from the preset menu, then the settings one by one, each taken
-- by the running plug-in before the next (as a user's hand makes them).
if expected.program then
	local preset = plug:preset_by_uri(string.format("%s#preset-%d", uri, expected.program))
	check(preset and preset.valid and plug:load_preset(preset),
		string.format("program %d chosen from the preset menu", expected.program))
	ARDOUR.LuaAPI.usleep(20000)
end
for _, setting in ipairs(expected.settings) do
	local i = index[setting[1]]
	if check(i ~= nil, "parameter '" .. setting[1] .. "' found by name") then
		check(ARDOUR.LuaAPI.set_processor_param(proc, i, setting[2]),
			string.format("'%s' set to %g", setting[1], setting[2]))
		ARDOUR.LuaAPI.usleep(20000)
	end
end

local latency = proc:signal_latency()
same(latency, expected.latency, "latency Ardour reports")

local recorder = ARDOUR.LuaAPI.new_luaproc(Session, "Kestrune Signal Recorder")
assert(not recorder:isnil(), "signal recorder script not found")
same(track:add_processor_by_index(recorder, 2, nil, true), 0, "signal recorder inserted after the plug-in")
C.roll(C.kFrames + C.kBlock)
local outLeft, outRight = C.recorded(recorder, C.kFrames)

if outLeft then
	C.writeWav(work .. "/ardour-lv2.wav", outLeft, outRight)
	local peak = C.peakAndStep(outLeft, outRight, 0, #outLeft)
	check(peak > 0.01, "plug-in output carries the signal", string.format("peak %g", peak))
	check(C.allFinite(outLeft, outRight), "no NaN or infinity in the output")
	-- Neither the recorder nor kestrune-host compensates latency.
	local onset = C.firstAbove(outLeft, outRight, C.kOnsetLevel)
	same(onset and onset - C.kLeadIn, latency, "real delay (signal onset in the output) equals the reported latency")

	C.checkAgainstHostRender(outLeft, outRight, inputWav, "Ardour's LV2 output (against the VST 2 build)")
end

same(track:remove_processor(proc, nil, true), 0, "plug-in removed from the track")
same(track:remove_processor(recorder, nil, true), 0, "recorder removed from the track")
proc, recorder, plug = nil, nil, nil
collectgarbage()
C.verdict("session")
close_session()
