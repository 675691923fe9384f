-- Builds or reopens the host test's session in Ardour's headless interpreter.
-- Settings come from the environment (the test writes them):
--   PIKORA_SESSION_DIR, PIKORA_SESSION_NAME, PIKORA_MODE (build | reopen),
--   PIKORA_VST3_DRIVE / _INPUT / _OUTPUT (the VST3's normalised values, 0 to 1),
--   PIKORA_LV2_DRIVE / _INPUT / _OUTPUT (percent and dB).
-- Every value it sets or reads back is printed as "value TRACK NAME VALUE".

local dir, name, mode = os.getenv ("PIKORA_SESSION_DIR"), os.getenv ("PIKORA_SESSION_NAME"), os.getenv ("PIKORA_MODE")

AudioEngine:set_backend ("None (Dummy)", "", "")

-- The LV2 shows its parameters as properties (patch:writable), which Ardour keeps
-- as plug-in property controls; they are found by their labels.
local PROPERTY_CONTROL = 8 -- ARDOUR::PluginPropertyAutomation
local function lv2_controls (processor)
	local found = {}
	for id = 0, 4096 do
		local control = processor:to_automatable ():automation_control (Evoral.Parameter (PROPERTY_CONTROL, 0, id), false)
		if not control:isnil () then found[control:desc ().label] = control end
	end
	return found
end

local function vst3_parameter (processor, label)
	local plugin = processor:to_insert ():plugin (0)
	for i = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_label (i) == label then return i end
	end
	error ("the VST3 has no parameter " .. label)
end

local labels = { "Drive", "Input", "Output" }

local function set_vst3 (processor)
	for _, label in ipairs (labels) do
		local value = tonumber (os.getenv ("PIKORA_VST3_" .. label:upper ()))
		assert (ARDOUR.LuaAPI.set_processor_param (processor, vst3_parameter (processor, label), value))
	end
end

local function set_lv2 (processor)
	local controls = lv2_controls (processor)
	for _, label in ipairs (labels) do
		assert (controls[label], "the LV2 shows no property " .. label)
		controls[label]:set_value (tonumber (os.getenv ("PIKORA_LV2_" .. label:upper ())), PBD.GroupControlDisposition.NoGroup)
	end
end

local function print_values (track, processor, kind)
	if kind == "vst3" then
		for _, label in ipairs (labels) do
			local value = ARDOUR.LuaAPI.get_processor_param (processor, vst3_parameter (processor, label), true)
			print (string.format ("value %s %s %.6f", track, label, value))
		end
	else
		local controls = lv2_controls (processor)
		for _, label in ipairs (labels) do
			print (string.format ("value %s %s %.6f", track, label, controls[label]:get_value ()))
		end
	end
	print (string.format ("latency %s %d", track, processor:signal_latency ()))
end

local function find_plugin (route)
	local processor = route:nth_plugin (1) -- after the test signal
	assert (not processor:isnil (), route:name () .. " lost its plug-in")
	return processor
end

if mode == "build" then
	local s = create_session (dir, name, 48000)
	assert (s, "Ardour could not create the session")
	local plugins = {
		{ track = "vst3", id = "Pikora Saturation", type = ARDOUR.PluginType.VST3 },
		{ track = "lv2", id = "urn:tamsuko:pikora-saturation", type = ARDOUR.PluginType.LV2 },
		{ track = "dry" },
	}
	for _, p in ipairs (plugins) do
		local route = s:new_audio_track (2, 2, nil, 1, p.track, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
		local signal = ARDOUR.LuaAPI.new_luaproc (s, "Pikora Host Test Signal")
		assert (not signal:isnil (), "the test signal script is not installed")
		route:add_processor_by_index (signal, 0, nil, true)
		if p.id then
			local processor = ARDOUR.LuaAPI.new_plugin (s, p.id, p.type, "")
			assert (not processor:isnil (), "Ardour does not find the " .. p.track:upper ())
			route:add_processor_by_index (processor, 1, nil, true)
			if p.track == "vst3" then set_vst3 (processor) else set_lv2 (processor) end
			ARDOUR.LuaAPI.usleep (200000) -- a few cycles, so the values reach the plug-in
			print_values (p.track, processor, p.track)
		end
	end
	assert (s:save_state ("", false, false, false, false, false) == 0, "saving failed")
	close_session ()
elseif mode == "reopen" then
	local s = load_session (dir, name)
	assert (s, "Ardour could not reopen the session")
	local routes = {}
	for route in s:get_routes ():iter () do routes[route:name ()] = route end
	ARDOUR.LuaAPI.usleep (300000)
	for _, track in ipairs ({ "vst3", "lv2" }) do
		print_values (track, find_plugin (routes[track]), track)
	end
	-- One snapshot per export: only that track is active.
	for _, solo in ipairs ({ "vst3", "lv2", "dry" }) do
		for _, track in ipairs ({ "vst3", "lv2", "dry" }) do
			routes[track]:set_active (track == solo, nil)
		end
		ARDOUR.LuaAPI.usleep (300000) -- the change takes effect in the process thread
		assert (s:save_state ("only-" .. solo, false, false, false, false, false) == 0, "saving a snapshot failed")
	end
	close_session ()
end
