-- What a host must see of each plug-in, and what the Ardour check does with
-- it. Parameter values are normalized (0..1), as hosts set them. Names a
-- plug-in leaves unwritten read as empty texts in Ardour.
--
-- program: the program chosen from Ardour's preset menu before the settings.
-- settings: what a user sets then, in this order; every parameter in use ends
--   away from its value before (kept: the exceptions named with the table).
-- pushed: parameters another one moves (the host's control is not told).
-- automation: the lane drawn on one parameter: `from` up to the ramp, a
--   linear ramp to `to`, then a step to `step`; `audibleAt` says where the
--   ramp first changes the sound ("start", or "end" for a switch).

local function unnamed(names, from, to)
	for i = from, to do names[i + 1] = "" end
	return names
end

-- The programs as Ardour lists them for a plug-in's preset menu: index and
-- indexed name, or a numbered stand-in where the plug-in names none.
local function programs(count, name)
	local labels = {}
	for i = 0, count - 1 do
		labels[i + 1] = name and string.format("%d - %s", i, name) or string.format("Preset %d", i)
	end
	return labels
end

local sweeplingNames = unnamed({ "Type", "Cutoff", "Q", "LFO Rate", "LFO Wave Phase", "LFO Amount", "Output" }, 7, 49)

local quadspanNames = unnamed({}, 0, 16)
for _, name in ipairs({
	"SR", "EQ", "Reset", "Mid-Hi", "Mid2-Mid", "Lo-Mid2",
	"Hi Pan", "Hi Width", "Hi Gain", "Mid Pan", "Mid Width", "Mid Gain",
	"Mid2 Pan", "Mid2 Width", "Mid2 Gain", "Lo Pan", "Lo Width", "Lo Gain",
	"Lo Cut", "Hi Cut", "Lo Cut dB", "Hi Cut dB", "Lo Cut Fc", "Hi Cut Fc",
	"Mst_GainL", "Mst_GainR", "Mst L<-R Link", "Out Limit",
}) do
	quadspanNames[#quadspanNames + 1] = name
end
quadspanNames[46] = ""

return {
	sweepling = {
		uniqueID = "ke01", name = "Filter", vendor = "kestrune", programs = programs(10),
		inputs = 2, outputs = 2, editor = true, latency = 0,
		params = sweeplingNames,
		-- LFO Rate 0.1 is 1/16: one sweep every half quarter note; the wave
		-- phase keeps the cutoff well open where the signal starts.
		program = 3,
		settings = { { "Type", 0.6 }, { "Cutoff", 0.3 }, { "Q", 0.7 }, { "LFO Rate", 0.1 }, { "LFO Wave Phase", 0.5 },
			{ "LFO Amount", 0.8 }, { "Output", 0.8 } },
		automation = { name = "Cutoff", from = 0.3, to = 0.7, step = 0.2, audibleAt = "start" },
		-- Follows the host's tempo: its output must move with the LFO.
		lfo = { name = "LFO Amount", still = 0.0 },
	},
	quadspan = {
		uniqueID = "test", name = "Stereo", vendor = "kestrune", programs = programs(16, "Default"),
		inputs = 2, outputs = 2, editor = true, latency = 0,
		params = quadspanNames,
		reportOnly = { "SR" },  -- an output in LV2 and VST 3: it reports the sample rate
		-- EQ stays on (off passes the input through), Reset is a trigger that
		-- reads back 0, SR is read-only. The bands are shaped first, then the
		-- crossovers moved: Lo-Mid2 last, pushing Mid2-Mid and Mid-Hi up.
		-- Link goes off before the master gains part.
		program = 5,
		settings = {
			{ "Hi Pan", 0.3 }, { "Hi Width", 0.8 }, { "Hi Gain", 0.7 },
			{ "Mid Pan", 0.6 }, { "Mid Width", 0.3 }, { "Mid Gain", 0.65 },
			{ "Mid2 Pan", 0.45 }, { "Mid2 Width", 0.7 }, { "Mid2 Gain", 0.4 },
			{ "Lo Pan", 0.35 }, { "Lo Width", 0.2 }, { "Lo Gain", 0.55 },
			{ "Mid-Hi", 0.6 }, { "Mid2-Mid", 0.4 }, { "Lo-Mid2", 0.45 },
			{ "Lo Cut", 1.0 }, { "Hi Cut", 1.0 }, { "Lo Cut dB", 1.0 }, { "Hi Cut dB", 1.0 },
			{ "Lo Cut Fc", 0.2 }, { "Hi Cut Fc", 0.85 },
			{ "Mst L<-R Link", 0.0 }, { "Mst_GainL", 0.6 }, { "Mst_GainR", 0.4 }, { "Out Limit", 1.0 },
		},
		unchanged = { "EQ", "Reset", "SR" },
		-- Moved by Lo-Mid2, not by the host.
		pushed = { "Mid2-Mid", "Mid-Hi" },
		automation = { name = "Mid Gain", from = 0.65, to = 0.95, step = 0.2, audibleAt = "start" },
	},
	twistband = {
		uniqueID = "test", name = "Twistband", vendor = "kestrune", programs = programs(3, "Default"),
		inputs = 2, outputs = 2, editor = false, latency = 0,
		params = { "Freq", "Band Width", "Phase", "Dry", "Dry Phase", "Wet", "Wet Phase", "Master Out" },
		program = 2,
		settings = { { "Freq", 0.3 }, { "Band Width", 0.6 }, { "Phase", 1.0 }, { "Dry", 0.2 }, { "Dry Phase", 1.0 },
			{ "Wet", 0.8 }, { "Wet Phase", 1.0 }, { "Master Out", 0.9 } },
		-- Phase is a switch that turns at 1.0 only: the ramp is heard at its end.
		automation = { name = "Phase", from = 0.0, to = 1.0, step = 0.0, audibleAt = "end" },
	},
	loudmire = {
		uniqueID = "ke19", name = "Loudmire", vendor = "kestrune", programs = programs(1, "Loudmire Default"),
		inputs = 2, outputs = 2, editor = true, latency = 20,
		params = { "OutCelling", "Mode", "Peak", "Make up" },
		program = 0,
		settings = { { "OutCelling", 0.9 }, { "Mode", 0.5 }, { "Peak", 0.2 }, { "Make up", 0.6 } },
		automation = { name = "Make up", from = 0.6, to = 0.9, step = 0.3, audibleAt = "start" },
	},
	chambrel = {
		uniqueID = "ke14", name = "Chambrel", vendor = "kestrune", programs = programs(10, "Default"),
		inputs = 2, outputs = 2, editor = true, latency = 0,
		params = { "Density", "Reverb Type", "PreDelay", "Time", "Width", "Hi Damp", "Tone", "Wet", "Dry" },
		program = 2,
		-- The program chosen is renamed, as far as Ardour lets a user (it does not).
		programName = "Small Bright Room",
		settings = { { "Density", 0.5 }, { "Reverb Type", 0.5 }, { "PreDelay", 0.2 }, { "Time", 0.4 }, { "Width", 0.7 },
			{ "Hi Damp", 0.3 }, { "Tone", 0.6 }, { "Wet", 0.8 }, { "Dry", 0.5 } },
		automation = { name = "Wet", from = 0.8, to = 0.3, step = 1.0, audibleAt = "start" },
	},
	agedmire = {
		uniqueID = "ke20", name = "Agedmire", vendor = "kestrune", programs = programs(1, "Agedmire Default"),
		inputs = 2, outputs = 2, editor = true, latency = 10,
		params = { "OutCelling", "Gain", "LoCut", "Deep Processing" },
		program = 0,
		settings = { { "OutCelling", 0.9 }, { "Gain", 0.5 }, { "LoCut", 1.0 }, { "Deep Processing", 1.0 } },
		automation = { name = "Gain", from = 0.5, to = 0.9, step = 0.1, audibleAt = "start" },
	},
}
