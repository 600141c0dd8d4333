ardour {
	["type"]    = "dsp",
	name        = "Kestrune Signal Recorder",
	category    = "Utility",
	license     = "MIT",
	author      = "kestrune",
	description = [[Passes its stereo input through and records it into its shared memory at the timeline position while the transport rolls.]]
}

-- Shared memory: int 0 = highest recorded frame + 1, then from float 1 the
-- left channel and after it the right channel.
local capacity = 262144

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_init (rate)
	self:shmem():allocate(1 + 2 * capacity)
	self:shmem():clear()
end

function dsp_run (ins, outs, n_samples)
	for c = 1, 2 do
		if not ins[c]:sameinstance(outs[c]) then
			ARDOUR.DSP.copy_vector(outs[c], ins[c], n_samples)
		end
	end
	if not Session:transport_rolling() then
		return
	end
	local shmem = self:shmem()
	local start = Session:transport_sample()
	local left, right = ins[1]:array(), ins[2]:array()
	local data = shmem:to_float(1):array()
	local recorded = shmem:atomic_get_int(0)
	for i = 1, n_samples do
		local k = start + i - 1
		if k >= 0 and k < capacity then
			data[1 + k] = left[i]
			data[1 + capacity + k] = right[i]
			if k + 1 > recorded then recorded = k + 1 end
		end
	end
	shmem:atomic_set_int(0, recorded)
end
