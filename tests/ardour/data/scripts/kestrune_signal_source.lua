ardour {
	["type"]    = "dsp",
	name        = "Kestrune Signal Source",
	category    = "Utility",
	license     = "MIT",
	author      = "kestrune",
	description = [[Plays the stereo test signal held in its shared memory, in step with the timeline; silence while the transport stands.]]
}

-- Shared memory: int 0 = frames held (set last, once the samples are in),
-- then from float 1 the left channel and after it the right channel.
local capacity = 262144

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_init (rate)
	self:shmem():allocate(1 + 2 * capacity)
	self:shmem():clear()
end

function dsp_run (ins, outs, n_samples)
	local shmem = self:shmem()
	local frames = shmem:atomic_get_int(0)
	ARDOUR.DSP.memset(outs[1], 0, n_samples)
	ARDOUR.DSP.memset(outs[2], 0, n_samples)
	if frames <= 0 or not Session:transport_rolling() then
		return
	end
	local start = Session:transport_sample()
	local left, right = outs[1]:array(), outs[2]:array()
	local data = shmem:to_float(1):array()
	for i = 1, n_samples do
		local k = start + i - 1
		if k >= 0 and k < frames then
			left[i] = data[1 + k]
			right[i] = data[1 + capacity + k]
		end
	end
end
