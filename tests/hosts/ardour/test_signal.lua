ardour {
	["type"]    = "dsp",
	name        = "Pikora Host Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Tamsuko",
	description = [[The host tests' input: a function of the transport position only, so every export of a session starts from the same signal.]]
}

-- Left: a 220 Hz tone with a 3.1 kHz tone above it; right: a 150 Hz tone that
-- swells at 2 Hz, so the two channels differ and the level moves. Silent while
-- the transport stands.
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end

local rate = 48000
function dsp_init (r) rate = r end

function dsp_run (ins, outs, n_samples)
	local rolling = Session:transport_rolling ()
	local position = Session:transport_sample ()
	local left, right = outs[1]:array (), outs[2]:array ()
	for i = 1, n_samples do
		if rolling then
			local t = (position + i - 1) / rate
			left[i] = 0.4 * math.sin (2 * math.pi * 220 * t) + 0.2 * math.sin (2 * math.pi * 3100 * t)
			right[i] = 0.5 * math.sin (2 * math.pi * 150 * t + 1) * (0.5 + 0.5 * math.sin (2 * math.pi * 2 * t))
		else
			left[i] = 0
			right[i] = 0
		end
	end
end
