-- What both Ardour sessions of a check share (loaded by check.lua and
-- reopen.lua): the verdict bookkeeping, the test signals, WAV files,
-- kestrune-host renders, the session's engine and timeline, and reading the
-- call log the plug-in is loaded through (call_log.cpp).

local M = {}

M.plugin = assert(os.getenv("KCHECK_PLUGIN"), "KCHECK_PLUGIN unset")
M.soPath = os.getenv("KCHECK_SO")          -- the plug-in itself
M.work = os.getenv("KCHECK_WORK")
M.hostTool = os.getenv("KCHECK_HOST")
M.callLog = os.getenv("KESTRUNE_CALL_LOG")
M.expected = assert(dofile(os.getenv("KCHECK_TABLE"))[M.plugin], "no expectations for " .. M.plugin)

M.kRate = 48000
M.kBlock = 256
-- Ardour hands plug-ins song positions in whole ticks (1920 to the quarter
-- note); at this tempo every block starts on a whole tick, so its positions
-- are exact and kestrune-host's computed ones agree with them. A tick is 16
-- frames, and automation points, which Ardour keeps in ticks, sit on them.
M.kTempo = 93.75
M.kTick = 16
-- Silence before the signal: long enough that nothing left from running idle
-- matters, and that a plug-in following the transport, which asks for the
-- position only every 21st block while it agrees, has seen the transport start.
M.kLeadIn = 8192
M.kBody = 32768
M.kFrames = 56000            -- lead-in, signal, then silence for tails
M.kShmemCapacity = 262144    -- as in the signal source and recorder scripts
M.kOnsetLevel = 1e-6         -- far above the tiny offsets some filters add against denormals
M.kTolerance = 1e-6          -- float rounding on signals below full scale
M.kSameSession = 1e-12       -- only the anti-denormal offsets may differ
M.kClearlyDifferent = 1e-3

local failures, checks = 0, 0
local started = ARDOUR.LuaAPI.monotonic_time()

function M.check(ok, what, detail)
	checks = checks + 1
	if ok then
		print("  ok    " .. what)
	else
		failures = failures + 1
		print("  FAIL  " .. what .. (detail and (": " .. detail) or ""))
	end
	return ok
end

function M.same(actual, wanted, what)
	return M.check(actual == wanted, what, string.format("got %s, expected %s", tostring(actual), tostring(wanted)))
end

-- Seconds since this script started.
function M.elapsed()
	return (ARDOUR.LuaAPI.monotonic_time() - started) / 1e6
end

function M.note(text)
	print("        " .. text)
end

-- Writes "pass" or "fail" into the work folder. Leaving through os.exit
-- would tear the process down under Ardour's still running engine thread.
function M.verdict(name)
	print(string.format("%s in Ardour (%s): %d checks, %d failing (%.1f s)", M.plugin, name, checks, failures,
		M.elapsed()))
	local file = assert(io.open(M.work .. "/verdict-" .. name, "w"))
	file:write(failures == 0 and "pass\n" or "fail\n")
	file:close()
end

function M.readFile(path)
	local file = io.open(path, "rb")
	if not file then return nil end
	local data = file:read("a")
	file:close()
	return data
end

function M.writeFile(path, text)
	local file = assert(io.open(path, "wb"))
	file:write(text)
	file:close()
end

local function shellQuote(text)
	return "'" .. text:gsub("'", "'\\''") .. "'"
end

-- Four characters, the first in the most significant byte.
function M.uniqueIdNumber(code)
	local a, b, c, d = code:byte(1, 4)
	return ((a * 256 + b) * 256 + c) * 256 + d
end

local function noiseSource(seed)
	return function()
		seed = (1103515245 * seed + 12345) % 2147483648
		return seed / 1073741824 - 1
	end
end

local twoPi = 2 * math.pi

-- The two tone mixes with a little noise, at time t in seconds.
local function toneMix(t, level, noise)
	local l = level * (0.5 * math.sin(twoPi * 110 * t + 1) + 0.3 * math.sin(twoPi * 1234 * t)
		+ 0.2 * math.sin(twoPi * 5100 * t + 2)) + 0.05 * noise()
	local r = level * (0.6 * math.sin(twoPi * 330 * t + 2) + 0.3 * math.sin(twoPi * 2900 * t + 0.3))
		+ 0.05 * noise()
	return l, r
end

-- The test signal: the tone mixes, a burst above full scale for the
-- limiters, and a fade into silence for the tails. Starts at full level in
-- its first frame so the delay can be read off the output.
function M.makeSignal()
	local left, right = {}, {}
	local noise = noiseSource(12345)
	for k = 0, M.kFrames - 1 do
		local l, r = 0.0, 0.0
		local n = k - M.kLeadIn
		if n >= 0 and n < M.kBody then
			local t = n / M.kRate
			local level = 0.6
			if t >= 0.3 and t < 0.4 then level = 1.6 end
			if n >= M.kBody - 2048 then level = level * (M.kBody - n) / 2048 end
			l, r = toneMix(t, level, noise)
		end
		left[k + 1], right[k + 1] = l, r
	end
	return left, right
end

-- Appends to left and right, from frame `from` to `to` (exclusive), a burst
-- of the tone mixes that rises and falls smoothly over `edge` frames.
function M.addBurst(left, right, from, to, edge, level)
	local noise = noiseSource(777)
	for k = from, to - 1 do
		local n = k - from
		local shape = 1.0
		if n < edge then shape = 0.5 - 0.5 * math.cos(math.pi * n / edge) end
		if to - k <= edge then shape = 0.5 - 0.5 * math.cos(math.pi * (to - k) / edge) end
		local l, r = toneMix(n / M.kRate, level * shape, function() return shape * noise() end)
		left[k + 1], right[k + 1] = l, r
	end
end

-- 32-bit float stereo WAV.
function M.writeWav(path, left, right)
	local frames = #left
	local parts = {
		"RIFF", string.pack("<I4", 4 + 24 + 12 + 8 + 8 * frames), "WAVE",
		"fmt ", string.pack("<I4I2I2I4I4I2I2", 16, 3, 2, M.kRate, M.kRate * 8, 8, 32),
		"fact", string.pack("<I4I4", 4, frames),
		"data", string.pack("<I4", 8 * frames),
	}
	local chunk = 512  -- frames packed at once
	local values = {}
	for first = 1, frames, chunk do
		local count = math.min(chunk, frames - first + 1)
		for i = 0, count - 1 do
			values[2 * i + 1], values[2 * i + 2] = left[first + i], right[first + i]
		end
		parts[#parts + 1] = string.pack("<" .. string.rep("f", 2 * count), table.unpack(values, 1, 2 * count))
	end
	M.writeFile(path, table.concat(parts))
end

-- A stereo 32-bit float WAV (plain or extensible): rate, left, right; or nil and why.
function M.readWav(path)
	local data = M.readFile(path)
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

-- Largest difference between two stereo signals over frames [from, to)
-- (0-based; the whole common length by default), and the frame where it is.
function M.maxDifference(aLeft, aRight, bLeft, bRight, from, to)
	local worst, at = 0, -1
	to = math.min(to or math.huge, #aLeft, #bLeft)
	for i = (from or 0) + 1, to do
		local d = math.max(math.abs(aLeft[i] - bLeft[i]), math.abs(aRight[i] - bRight[i]))
		if d > worst or d ~= d then worst, at = d, i - 1 end
		if d ~= d then break end
	end
	return worst, at
end

-- First frame (0-based) in [from, to) where two signals differ by more than
-- level, or nil.
function M.firstDifference(aLeft, aRight, bLeft, bRight, level, from, to)
	to = math.min(to or math.huge, #aLeft, #bLeft)
	for i = (from or 0) + 1, to do
		if not (math.abs(aLeft[i] - bLeft[i]) <= level and math.abs(aRight[i] - bRight[i]) <= level) then
			return i - 1
		end
	end
	return nil
end

function M.firstAbove(left, right, level, from)
	for i = (from or 0) + 1, #left do
		if math.abs(left[i]) > level or math.abs(right[i]) > level then return i - 1 end
	end
	return nil
end

-- Largest magnitude, and largest step from one frame to the next, over [from, to).
function M.peakAndStep(left, right, from, to)
	local peak, step = 0, 0
	for i = from + 1, math.min(to, #left) do
		peak = math.max(peak, math.abs(left[i]), math.abs(right[i]))
		if i > from + 1 then
			step = math.max(step, math.abs(left[i] - left[i - 1]), math.abs(right[i] - right[i - 1]))
		end
	end
	return peak, step
end

function M.allFinite(left, right)
	for i = 1, #left do
		local l, r = left[i], right[i]
		if l ~= l or r ~= r or l == math.huge or l == -math.huge or r == math.huge or r == -math.huge then
			return false, i - 1
		end
	end
	return true
end

-- Renders input through the plug-in with kestrune-host: the program first,
-- then settings ({name, value} pairs), then timed changes ({frame, name,
-- value}); extra replaces the tempo option. Returns left, right or nil.
function M.hostRender(input, output, settings, program, timed, extra)
	local args = { shellQuote(M.hostTool), "render", shellQuote(M.soPath), shellQuote(input), shellQuote(output),
		"--block", tostring(M.kBlock), extra or ("--tempo " .. M.kTempo) }
	if program then args[#args + 1] = "--program " .. program end
	for _, setting in ipairs(settings) do
		args[#args + 1] = "--set " .. shellQuote(setting[1] .. "=" .. string.format("%.9g", setting[2]))
	end
	for _, change in ipairs(timed or {}) do
		args[#args + 1] = "--set-at " .. shellQuote(string.format("%d:%s=%.9g", change[1], change[2], change[3]))
	end
	local ok = os.execute(table.concat(args, " ") .. " > " .. shellQuote(output .. ".log") .. " 2>&1")
	if not M.check(ok, "kestrune-host renders " .. output:match("[^/]*$"), M.readFile(output .. ".log")) then
		return nil
	end
	local rate, left, right = M.readWav(output)
	if not M.check(rate ~= nil, "kestrune-host render " .. output:match("[^/]*$") .. " readable", left) then
		return nil
	end
	return left, right
end

-- What Ardour recorded from input against kestrune-host's render of the VST 2
-- build with the same program and settings: equal sample for sample;
-- and for a tempo-synced LFO, that it moved in Ardour: the output differs from
-- a render where it stands still and from one without the host's time.
function M.checkAgainstHostRender(left, right, input, what, tolerance)
	tolerance = tolerance or M.kTolerance
	local hostLeft, hostRight = M.hostRender(input, M.work .. "/host.wav", M.expected.settings, M.expected.program)
	if hostLeft then
		M.same(#hostLeft, M.kFrames, "kestrune-host render length")
		local worst, at = M.maxDifference(left, right, hostLeft, hostRight)
		M.check(worst <= tolerance, what .. " equals kestrune-host's render sample for sample",
			string.format("largest difference %g at frame %d", worst, at))
		M.note(string.format("largest difference %g", worst))
	end
	local lfo = M.expected.lfo
	if not lfo then return end
	local still = {}
	for _, setting in ipairs(M.expected.settings) do
		still[#still + 1] = setting[1] == lfo.name and { setting[1], lfo.still } or setting
	end
	local l, r = M.hostRender(input, M.work .. "/host-lfo-still.wav", still, M.expected.program)
	local worst = l and M.maxDifference(left, right, l, r) or 0
	M.check(worst > M.kClearlyDifferent, "LFO moves the output (differs from LFO Amount 0)",
		string.format("largest difference %g", worst))
	l, r = M.hostRender(input, M.work .. "/host-no-time.wav", M.expected.settings, M.expected.program, nil,
		"--no-time-info")
	worst = l and M.maxDifference(left, right, l, r) or 0
	M.check(worst > M.kClearlyDifferent, "Ardour's time information drives the LFO (differs from a render without it)",
		string.format("largest difference %g", worst))
end

-- The Dummy backend at the check's rate and block size.
function M.startEngine()
	ARDOUR.config():set_hide_dummy_backend(false)
	local backend = AudioEngine:set_backend("None (Dummy)", "", "")
	assert(backend, "no Dummy backend")
	backend:set_sample_rate(M.kRate)
	backend:set_buffer_size(M.kBlock)
	-- Ten times faster than real time: cycles come sooner, never fewer.
	backend:set_driver("10x Speed")
end

-- Fills a signal source's memory; the frame count goes in last, so a source
-- already running plays nothing until all of it is there.
function M.fillSource(source, left, right)
	local shmem = source:to_insert():plugin(0):to_luaproc():shmem()
	shmem:atomic_set_int(0, 0)
	shmem:to_float(1):set_table(left, #left)
	shmem:to_float(1 + M.kShmemCapacity):set_table(right, #right)
	shmem:atomic_set_int(0, #left)
end

-- Writes a line into the call log, to tell the parts of a run apart.
function M.mark(text)
	local file = assert(io.open(M.callLog, "a"))
	file:write("MARK " .. text .. "\n")
	file:close()
end

-- Rolls the transport from where it stands until it has passed `untilFrame`;
-- at[i] = {frame, action} runs action once the transport has passed frame.
-- Returns whether it got there in time.
function M.roll(untilFrame, at)
	at = at or {}
	local next = 1
	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	local deadline = ARDOUR.LuaAPI.monotonic_time() + 60e6
	while Session:transport_sample() < untilFrame and ARDOUR.LuaAPI.monotonic_time() < deadline do
		if at[next] and Session:transport_sample() >= at[next][1] then
			at[next][2]()
			next = next + 1
		else
			ARDOUR.LuaAPI.usleep(500)
		end
	end
	Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	while Session:transport_rolling() and ARDOUR.LuaAPI.monotonic_time() < deadline do
		ARDOUR.LuaAPI.usleep(2000)
	end
	return Session:transport_sample() >= untilFrame
end

-- What the recorder kept, frames [0, frames), or nil when it has not got there.
function M.recorded(recorder, frames)
	local memory = recorder:to_insert():plugin(0):to_luaproc():shmem()
	if not M.check(memory:atomic_get_int(0) >= frames, "transport rolled over the whole signal",
		string.format("recorded %d frames of %d", memory:atomic_get_int(0), frames)) then
		return nil
	end
	return memory:to_float(1):get_table(frames), memory:to_float(1 + M.kShmemCapacity):get_table(frames)
end

-- The call log, from the line after MARK `from` up to MARK `to` (or the end):
-- a list of records {kind = "d"|"s"|"p"|"MARK", ...}.
function M.calls(from, to)
	local lines = {}
	local inside = from == nil
	for line in (M.readFile(M.callLog) or ""):gmatch("[^\n]+") do
		local mark = line:match("^MARK (.*)$")
		if mark then
			if inside and mark == to then break end
			if mark == from then inside = true end
			if inside then lines[#lines + 1] = { kind = "MARK", text = mark } end
		elseif inside then
			local kind, rest = line:match("^(%a) (.*)$")
			local f = {}
			for word in rest:gmatch("%S+") do f[#f + 1] = word end
			if kind == "d" then
				lines[#lines + 1] = { kind = "d", instance = tonumber(f[1]), thread = tonumber(f[2]),
					opcode = tonumber(f[3]), index = tonumber(f[4]), value = tonumber(f[5]), opt = tonumber(f[6]),
					result = tonumber(f[8]), text = rest:match("'(.*)'") }
			elseif kind == "s" then
				lines[#lines + 1] = { kind = "s", instance = tonumber(f[1]), thread = tonumber(f[2]),
					index = tonumber(f[3]), value = tonumber(f[4]) }
			elseif kind == "p" or kind == "a" then
				lines[#lines + 1] = { kind = "p", instance = tonumber(f[1]), thread = tonumber(f[2]),
					position = tonumber(f[3]), frames = tonumber(f[4]), nonFinite = tonumber(f[5]) }
			end
		end
	end
	return lines
end

local opcodeNames = {
	[0] = "open", [1] = "close", [2] = "setProgram", [3] = "getProgram", [4] = "setProgramName",
	[5] = "getProgramName", [6] = "getParamLabel", [7] = "getParamDisplay", [8] = "getParamName",
	[10] = "setSampleRate", [11] = "setBlockSize", [12] = "mainsChanged", [23] = "getChunk", [24] = "setChunk",
	[26] = "canBeAutomated", [29] = "getProgramNameIndexed", [35] = "getPlugCategory", [44] = "setBypass",
	[45] = "getEffectName", [47] = "getVendorString", [48] = "getProductString", [49] = "getVendorVersion",
	[51] = "canDo", [56] = "getParameterProperties", [58] = "getVstVersion", [67] = "beginSetProgram",
	[68] = "endSetProgram", [71] = "startProcess", [72] = "stopProcess",
}

-- One line per run of like calls: "setParameter 0..8 (9 calls)".
function M.summarize(lines)
	local out, last, count, indices = {}, nil, 0, {}
	local function flush()
		if not last then return end
		local text = last
		if #indices > 0 then
			local ascending = true
			for i = 2, #indices do ascending = ascending and indices[i] > indices[i - 1] end
			if #indices <= 4 then
				text = text .. " " .. table.concat(indices, ", ")
			else
				local low, high = math.huge, -math.huge
				for _, i in ipairs(indices) do low, high = math.min(low, i), math.max(high, i) end
				text = text .. string.format(" %d..%d (%d calls%s)", low, high, count,
					ascending and ", in index order" or "")
			end
		elseif count > 1 then
			text = text .. string.format(" (%d calls)", count)
		end
		out[#out + 1] = text
	end
	for _, call in ipairs(lines) do
		local key, index
		if call.kind == "d" and (call.opcode == 8 or call.opcode == 26 or call.opcode == 56) then
			key, index = "parameter queries (effCanBeAutomated, effGetParameterProperties, effGetParamName)", call.index
		elseif call.kind == "d" then
			local name = opcodeNames[call.opcode] or tostring(call.opcode)
			key = "eff" .. name:sub(1, 1):upper() .. name:sub(2)
			if call.opcode == 12 or call.opcode == 2 or call.opcode == 11 then key = key .. "(" .. call.value .. ")" end
			if call.opcode == 51 then key = key .. "('" .. tostring(call.text) .. "')" end
			if call.opcode == 29 then index = call.index end
		elseif call.kind == "s" then
			key, index = "setParameter", call.index
		elseif call.kind == "p" then
			key = "processReplacing"
		end
		if key then
			if key ~= last then
				flush()
				last, count, indices = key, 0, {}
			end
			count = count + 1
			if index then indices[#indices + 1] = index end
		end
	end
	flush()
	return out
end

-- The automation roll: the lane's ramp and step sit inside the test signal,
-- on whole ticks.
M.kRampStart, M.kRampEnd, M.kStep = 16384, 24576, 32768

function M.newLuaProc(name)
	local proc = ARDOUR.LuaAPI.new_luaproc(Session, name)
	assert(not proc:isnil(), name .. " script not found")
	return proc
end

function M.insertAt(track, proc, position, what)
	M.same(track:add_processor_by_index(proc, position, nil, true), 0, what)
end

-- Stops the transport at the start, after a few idle cycles there.
function M.locateStart()
	Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	local deadline = ARDOUR.LuaAPI.monotonic_time() + 10e6
	while Session:transport_sample() ~= 0 and ARDOUR.LuaAPI.monotonic_time() < deadline do
		ARDOUR.LuaAPI.usleep(2000)
	end
	ARDOUR.LuaAPI.usleep(50000)
end

-- A track: signal source, then the plug-in and a recorder go in. The
-- source's memory is filled before it goes in: the audio thread runs a
-- processor at once. (Ardour 7.3 crashes on a plug-in inserted where another
-- was removed, so each roll gets a track of its own.) Returns the track and a
-- recorder not yet inserted.
function M.newTrack(name, sourceLeft, sourceRight)
	local source = M.newLuaProc("Kestrune Signal Source")
	M.fillSource(source, sourceLeft, sourceRight)
	local track = Session:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front()
	M.insertAt(track, source, 0, "signal source inserted")
	return track, M.newLuaProc("Kestrune Signal Recorder")
end

-- The lane of plugins.lua on control `laneIndex` of proc, played: its first
-- value up to the ramp, the ramp, then the step one tick after kStep.
function M.addLane(proc, laneIndex, lane, toControl)
	toControl = toControl or function(v) return v end
	local _, cl = ARDOUR.LuaAPI.plugin_automation(proc, laneIndex)
	local points = { { 0, lane.from }, { M.kRampStart, lane.from }, { M.kRampEnd, lane.to }, { M.kStep, lane.to },
		{ M.kStep + M.kTick, lane.step } }
	for _, point in ipairs(points) do
		cl:add(Temporal.timepos_t(point[1]), toControl(point[2]), false, true)
	end
	-- The control is named by the plug-in's own parameter number (an LV2
	-- plug-in's port), laneIndex counts the controls.
	local port = proc:to_insert():plugin(0):nth_parameter(laneIndex, true)
	local control = proc:to_automatable():automation_control(
		Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port), false)
	control:set_automation_state(ARDOUR.AutoState.Play)
	M.same(cl:size(), #points, "lane holds the ramp and the step")
end

-- In a reopened session: the test signal again from the start, recorded and
-- compared with the render made before saving (work/beforeName); the new
-- render goes to work/afterName.
function M.renderAgain(source, recorder, beforeName, afterName)
	local left, right = M.makeSignal()
	M.fillSource(source, left, right)
	M.locateStart()
	recorder:to_insert():plugin(0):to_luaproc():shmem():atomic_set_int(0, 0)
	M.mark("roll")
	M.roll(M.kFrames + M.kBlock)
	local recLeft, recRight = M.recorded(recorder, M.kFrames)
	local rate, beforeLeft, beforeRight = M.readWav(M.work .. "/" .. beforeName)
	if recLeft and M.check(rate ~= nil, "the render made before saving is there", beforeLeft) then
		M.writeWav(M.work .. "/" .. afterName, recLeft, recRight)
		local worst, at = M.maxDifference(recLeft, recRight, beforeLeft, beforeRight)
		-- Exact but for a filter that adds tiny offsets against denormals and
		-- carries them through however long it ran idle before.
		M.check(worst <= M.kSameSession, "the reopened session renders sample for sample what it rendered before saving",
			string.format("largest difference %g at frame %d", worst, at))
		M.note(string.format("largest difference %g", worst))
	end
end

return M
