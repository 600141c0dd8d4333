-- What a host must see of each plug-in, and the settings the Ardour check
-- renders it with. Parameter values are normalized (0..1), as hosts set them.
-- Names a plug-in leaves unwritten read as empty texts in Ardour.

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
		settings = { { "Type", 0.6 }, { "Cutoff", 0.3 }, { "Q", 0.7 }, { "LFO Rate", 0.1 }, { "LFO Wave Phase", 0.5 },
			{ "LFO Amount", 0.8 } },
		-- Follows the host's tempo: its output must move with the LFO.
		lfo = { name = "LFO Amount", still = 0.0 },
	},
	quadspan = {
		uniqueID = "test", name = "Stereo", vendor = "kestrune", programs = programs(16, "Default"),
		inputs = 2, outputs = 2, editor = true, latency = 0,
		params = quadspanNames,
		settings = { { "Hi Width", 0.8 }, { "Lo Pan", 0.3 }, { "Mid Gain", 0.7 }, { "Lo Cut", 1.0 },
			{ "Lo Cut Fc", 0.2 }, { "Mst_GainL", 0.6 }, { "Out Limit", 1.0 } },
	},
	twistband = {
		uniqueID = "test", name = "Twistband", vendor = "kestrune", programs = programs(3, "Default"),
		inputs = 2, outputs = 2, editor = false, latency = 0,
		params = { "Freq", "Band Width", "Phase", "Dry", "Dry Phase", "Wet", "Wet Phase", "Master Out" },
		settings = { { "Freq", 0.3 }, { "Band Width", 0.6 }, { "Phase", 1.0 }, { "Dry", 0.2 }, { "Master Out", 0.9 } },
	},
	loudmire = {
		uniqueID = "ke19", name = "Loudmire", vendor = "kestrune", programs = programs(1, "Loudmire Default"),
		inputs = 2, outputs = 2, editor = true, latency = 20,
		params = { "OutCelling", "Mode", "Peak", "Make up" },
		settings = { { "OutCelling", 0.9 }, { "Mode", 0.5 }, { "Peak", 0.2 }, { "Make up", 0.6 } },
	},
	chambrel = {
		uniqueID = "ke14", name = "Chambrel", vendor = "kestrune", programs = programs(10, "Default"),
		inputs = 2, outputs = 2, editor = true, latency = 0,
		params = { "Density", "Reverb Type", "PreDelay", "Time", "Width", "Hi Damp", "Tone", "Wet", "Dry" },
		settings = { { "Reverb Type", 0.5 }, { "PreDelay", 0.2 }, { "Time", 0.4 }, { "Width", 0.7 }, { "Dry", 0.5 } },
	},
	agedmire = {
		uniqueID = "ke20", name = "Agedmire", vendor = "kestrune", programs = programs(1, "Agedmire Default"),
		inputs = 2, outputs = 2, editor = true, latency = 10,
		params = { "OutCelling", "Gain", "LoCut", "Deep Processing" },
		settings = { { "OutCelling", 0.9 }, { "Gain", 0.5 }, { "LoCut", 1.0 }, { "Deep Processing", 1.0 } },
	},
}
