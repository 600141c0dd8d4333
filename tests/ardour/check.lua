-- One plug-in in a headless Ardour session (run by luasession from run.sh):
-- checks what Ardour's scan and session saw of it against plugins.lua,
-- renders a test signal through it, keeps the result as a float WAV and
-- compares that sample for sample with kestrune-host's render of the same
-- input and settings.
--
-- Environment (set by run.sh): KCHECK_PLUGIN, KCHECK_SO, KCHECK_WORK,
-- KCHECK_CACHE (the scan's cache file), KCHECK_BLACKLIST, KCHECK_HOST,
-- KCHECK_TABLE. Writes "pass" or "fail" into KCHECK_WORK/verdict.

local plugin = assert(os.getenv("KCHECK_PLUGIN"), "KCHECK_PLUGIN unset")
local soPath = os.getenv("KCHECK_SO")
local work = os.getenv("KCHECK_WORK")
local cacheFile = os.getenv("KCHECK_CACHE")
local blacklistFile = os.getenv("KCHECK_BLACKLIST")
local hostTool = os.getenv("KCHECK_HOST")
local expected = assert(dofile(os.getenv("KCHECK_TABLE"))[plugin], "no expectations for " .. plugin)

local kRate = 48000
local kBlock = 256
-- Ardour hands plug-ins song positions in whole ticks (1920 to the quarter
-- note); at this tempo every block starts on a whole tick, so its positions
-- are exact and kestrune-host's computed ones agree with them.
local kTempo = 93.75
-- Silence before the signal: long enough that nothing left from running idle
-- matters, and that a plug-in following the transport, which asks for the
-- position only every 21st block while it agrees, has seen the transport start.
local kLeadIn = 8192
local kBody = 32768
local kFrames = 56000            -- lead-in, signal, then silence for tails
local kShmemCapacity = 262144    -- as in the signal source and recorder scripts
local kOnsetLevel = 1e-6         -- far above the tiny offsets some filters add against denormals
local kTolerance = 1e-6          -- float rounding on signals below full scale
local kClearlyDifferent = 1e-3

local failures, checks = 0, 0

local function check(ok, what, detail)
	checks = checks + 1
	if ok then
		print("  ok    " .. what)
	else
		failures = failures + 1
		print("  FAIL  " .. what .. (detail and (": " .. detail) or ""))
	end
	return ok
end

local function same(actual, wanted, what)
	return check(actual == wanted, what, string.format("got %s, expected %s", tostring(actual), tostring(wanted)))
end

local function readFile(path)
	local file = io.open(path, "rb")
	if not file then return nil end
	local data = file:read("a")
	file:close()
	return data
end

local function shellQuote(text)
	return "'" .. text:gsub("'", "'\\''") .. "'"
end

-- Four characters, the first in the most significant byte.
local function uniqueIdNumber(code)
	local a, b, c, d = code:byte(1, 4)
	return ((a * 256 + b) * 256 + c) * 256 + d
end

-- The test signal: two different tone mixes with a little noise, a burst
-- above full scale for the limiters, and a fade into silence for the tails.
-- Starts at full level in its first frame so the delay can be read off the output.
local function makeSignal()
	local left, right = {}, {}
	local seed = 12345
	local function noise()
		seed = (1103515245 * seed + 12345) % 2147483648
		return seed / 1073741824 - 1
	end
	local twoPi = 2 * math.pi
	for k = 0, kFrames - 1 do
		local l, r = 0.0, 0.0
		local n = k - kLeadIn
		if n >= 0 and n < kBody then
			local t = n / kRate
			local level = 0.6
			if t >= 0.3 and t < 0.4 then level = 1.6 end
			if n >= kBody - 2048 then level = level * (kBody - n) / 2048 end
			l = level * (0.5 * math.sin(twoPi * 110 * t + 1) + 0.3 * math.sin(twoPi * 1234 * t)
				+ 0.2 * math.sin(twoPi * 5100 * t + 2)) + 0.05 * noise()
			r = level * (0.6 * math.sin(twoPi * 330 * t + 2) + 0.3 * math.sin(twoPi * 2900 * t + 0.3))
				+ 0.05 * noise()
		end
		left[k + 1], right[k + 1] = l, r
	end
	return left, right
end

-- 32-bit float stereo WAV.
local function writeWav(path, left, right)
	local frames = #left
	local parts = {
		"RIFF", string.pack("<I4", 4 + 24 + 12 + 8 + 8 * frames), "WAVE",
		"fmt ", string.pack("<I4I2I2I4I4I2I2", 16, 3, 2, kRate, kRate * 8, 8, 32),
		"fact", string.pack("<I4I4", 4, frames),
		"data", string.pack("<I4", 8 * frames),
	}
	for i = 1, frames do
		parts[#parts + 1] = string.pack("<ff", left[i], right[i])
	end
	local file = assert(io.open(path, "wb"))
	file:write(table.concat(parts))
	file:close()
end

-- A stereo 32-bit float WAV (plain or extensible): rate, left, right; or nil and why.
local function readWav(path)
	local data = readFile(path)
	if not data then return nil, "cannot read " .. path end
	if data:sub(1, 4) ~= "RIFF" or data:sub(9, 12) ~= "WAVE" then return nil, path .. " is no WAV file" end
	local pos, format, channels, rate, bits = 13, nil, nil, nil, nil
	while pos + 8 <= #data do
		local id, size = data:sub(pos, pos + 3), string.unpack("<I4", data, pos + 4)
		local body = pos + 8
		if id == "fmt " then
			format, channels, rate = string.unpack("<I2I2I4", data, body)
			bits = string.unpack("<I2", data, body + 14)
			if format == 0xFFFE then format = string.unpack("<I2", data, body + 24) end
		elseif id == "data" then
			if format ~= 3 or bits ~= 32 or channels ~= 2 then
				return nil, string.format("%s: format %s, %s bits, %s channels; expected stereo 32-bit float",
					path, tostring(format), tostring(bits), tostring(channels))
			end
			local left, right = {}, {}
			local frames = math.min(size, #data - body + 1) // 8
			for i = 0, frames - 1 do
				left[i + 1], right[i + 1] = string.unpack("<ff", data, body + 8 * i)
			end
			return rate, left, right
		end
		pos = body + size + (size % 2)
	end
	return nil, path .. " has no audio data"
end

local function maxDifference(aLeft, aRight, bLeft, bRight)
	local worst, at = 0, -1
	for i = 1, math.min(#aLeft, #bLeft) do
		local d = math.max(math.abs(aLeft[i] - bLeft[i]), math.abs(aRight[i] - bRight[i]))
		if d > worst then worst, at = d, i - 1 end
	end
	return worst, at
end

local function firstAbove(left, right, level)
	for i = 1, #left do
		if math.abs(left[i]) > level or math.abs(right[i]) > level then return i - 1 end
	end
	return nil
end

local function hostRender(input, output, settings, extra)
	local args = { shellQuote(hostTool), "render", shellQuote(soPath), shellQuote(input), shellQuote(output),
		"--block", tostring(kBlock), extra or ("--tempo " .. kTempo) }
	for _, setting in ipairs(settings) do
		args[#args + 1] = "--set " .. shellQuote(setting[1] .. "=" .. string.format("%.9g", setting[2]))
	end
	local ok = os.execute(table.concat(args, " ") .. " > " .. shellQuote(output .. ".log") .. " 2>&1")
	check(ok, "kestrune-host renders " .. output:match("[^/]*$"), readFile(output .. ".log"))
	return ok
end

print(string.format("Ardour check of %s (%s)", plugin, soPath))

-- What Ardour's scanner recorded.
local uid = uniqueIdNumber(expected.uniqueID)
do
	local blacklist = blacklistFile and readFile(blacklistFile) or ""
	check(not blacklist:find(soPath:match("[^/]*$"), 1, true), "not blacklisted", blacklist)
	local cache = readFile(cacheFile) or ""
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

-- The session.
local left, right = makeSignal()
local inputWav = work .. "/input.wav"
writeWav(inputWav, left, right)

ARDOUR.config():set_hide_dummy_backend(false)
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no Dummy backend")
backend:set_sample_rate(kRate)
backend:set_buffer_size(kBlock)
assert(create_session(work .. "/session", "check", kRate), "cannot create a session")
same(Session:nominal_sample_rate(), kRate, "session sample rate")
same(Session:get_block_size(), kBlock, "session block size")
do
	local map = Temporal.TempoMap.fetch_writable()
	map:set_tempo(Temporal.Tempo(kTempo, kTempo, 4), Temporal.timepos_t(0))
	Temporal.TempoMap.update(map)
	same(Temporal.TempoMap.read():quarters_per_minute_at(Temporal.timepos_t(0)), kTempo, "session tempo")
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

local rendered, latency = nil, nil
local proc = ARDOUR.LuaAPI.new_plugin(Session, tostring(uid), ARDOUR.PluginType.LXVST, "")
if check(not proc:isnil(), "Ardour instantiates the plug-in by uniqueID") then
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

	-- The signal source goes in front of the plug-in, its memory filled first:
	-- the audio thread runs a processor as soon as it is in the chain.
	local source = ARDOUR.LuaAPI.new_luaproc(Session, "Kestrune Signal Source")
	assert(not source:isnil(), "signal source script not found")
	local shmem = source:to_insert():plugin(0):to_luaproc():shmem()
	shmem:to_float(1):set_table(left, kFrames)
	shmem:to_float(1 + kShmemCapacity):set_table(right, kFrames)
	shmem:atomic_set_int(0, kFrames)

	local track = Session:new_audio_track(2, 2, nil, 1, "check", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front()
	same(track:add_processor_by_index(source, 0, nil, true), 0, "signal source inserted")
	same(track:add_processor_by_index(proc, 1, nil, true), 0, "plug-in inserted after it")

	for _, setting in ipairs(expected.settings) do
		local i = index[setting[1]]
		if check(i ~= nil, "parameter '" .. setting[1] .. "' found by name") then
			check(ARDOUR.LuaAPI.set_processor_param(proc, i, setting[2]),
				string.format("'%s' set to %g", setting[1], setting[2]))
		end
	end

	latency = proc:signal_latency()
	same(latency, expected.latency, "latency Ardour reports")

	-- A recorder after the plug-in keeps what it puts out at each timeline
	-- position. (Ardour 7.3's own exporter corrupts its heap in about one run
	-- in five when driven from Lua, with or without a plug-in, so it is not used.)
	local recorder = ARDOUR.LuaAPI.new_luaproc(Session, "Kestrune Signal Recorder")
	assert(not recorder:isnil(), "signal recorder script not found")
	same(track:add_processor_by_index(recorder, 2, nil, true), 0, "signal recorder inserted after the plug-in")

	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	local deadline = ARDOUR.LuaAPI.monotonic_time() + 60e6
	while Session:transport_sample() < kFrames + kBlock and ARDOUR.LuaAPI.monotonic_time() < deadline do
		ARDOUR.LuaAPI.usleep(10000)
	end
	Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	local memory = recorder:to_insert():plugin(0):to_luaproc():shmem()
	if check(memory:atomic_get_int(0) >= kFrames, "transport rolled over the whole signal",
		string.format("recorded %d frames", memory:atomic_get_int(0))) then
		local recLeft = memory:to_float(1):get_table(kFrames)
		local recRight = memory:to_float(1 + kShmemCapacity):get_table(kFrames)
		rendered = work .. "/ardour.wav"
		writeWav(rendered, recLeft, recRight)
	end

	-- Ardour closes and deletes the plug-in once the last reference is gone.
	same(track:remove_processor(proc, nil, true), 0, "plug-in removed from the track")
end
proc = nil
collectgarbage()

-- Ardour's render against kestrune-host's.
if rendered then
	local rate, outLeft, outRight = readWav(rendered)
	if check(rate ~= nil, "Ardour's render readable", outLeft) then
		same(rate, kRate, "render sample rate")
		same(#outLeft, kFrames, "render length")
		local peak = 0
		for i = 1, #outLeft do peak = math.max(peak, math.abs(outLeft[i]), math.abs(outRight[i])) end
		check(peak > 0.01, "plug-in output carries the signal", string.format("peak %g", peak))

		-- Neither the recorder nor kestrune-host compensates latency, so the
		-- signal's first frame shows up exactly the real delay later.
		local onset = firstAbove(outLeft, outRight, kOnsetLevel)
		same(onset and onset - kLeadIn, latency, "real delay (signal onset in the output) equals the reported latency")

		local reference = work .. "/host.wav"
		if hostRender(inputWav, reference, expected.settings) then
			local hostRate, hostLeft, hostRight = readWav(reference)
			if check(hostRate ~= nil, "kestrune-host render readable", hostLeft) then
				same(#hostLeft, kFrames, "kestrune-host render length")
				local worst, at = maxDifference(outLeft, outRight, hostLeft, hostRight)
				check(worst <= kTolerance, "Ardour's output equals kestrune-host's sample for sample",
					string.format("largest difference %g at frame %d", worst, at))
				print(string.format("        largest difference %g", worst))
			end
		end

		-- A tempo-following LFO: it must have moved in Ardour, so the output
		-- differs from a render where it stands still and from one without
		-- the host's time information.
		if expected.lfo then
			local still = {}
			for _, setting in ipairs(expected.settings) do
				still[#still + 1] = setting[1] == expected.lfo.name and { setting[1], expected.lfo.still } or setting
			end
			local stillWav = work .. "/host-lfo-still.wav"
			if hostRender(inputWav, stillWav, still) then
				local _, l, r = readWav(stillWav)
				local worst = l and maxDifference(outLeft, outRight, l, r) or 0
				check(worst > kClearlyDifferent, "LFO moves the output (differs from LFO Amount 0)",
					string.format("largest difference %g", worst))
			end
			local untimedWav = work .. "/host-no-time.wav"
			if hostRender(inputWav, untimedWav, expected.settings, "--no-time-info") then
				local _, l, r = readWav(untimedWav)
				local worst = l and maxDifference(outLeft, outRight, l, r) or 0
				check(worst > kClearlyDifferent, "Ardour's time information drives the LFO (differs from a render without it)",
					string.format("largest difference %g", worst))
			end
		end
	end
end

print(string.format("%s in Ardour: %d checks, %d failing", plugin, checks, failures))
-- The verdict goes to a file: leaving through os.exit would tear the process
-- down under Ardour's still running engine thread.
local verdict = assert(io.open(work .. "/verdict", "w"))
verdict:write(failures == 0 and "pass\n" or "fail\n")
verdict:close()
close_session()
