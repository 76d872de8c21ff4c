-- Builds an Ardour session the way a user would end up with one, and reopens it:
--   ardour7-lua session.lua STEP LIBDIR DIR NAME FORMAT VALUES BYPASS
-- STEP is create (a new session, saved, then given its region) or reopen (loaded, checked, run,
-- saved again); each is a process of its own, as each is a session the user opens once.
-- FORMAT is vst2, vst3 or lv2; VALUES the plug-in's five parameters as Ardour takes the format's
-- (VST 2.4: host values 0..1; VST3 and LV2: the parameters' own units), comma separated; BYPASS 1
-- to bypass the plug-in in its mixer strip.
-- A stereo track plays the test signal through Velmora into the master bus. The track's region
-- and the session range are written into the saved session file, the way a file import and a
-- first region would leave them there (Ardour's Lua has no import and no way to set the session
-- range).
-- Prints "ok" last; any failure ends the interpreter with an error message.
local step, libdir, dir, name, format, values_arg, bypass_arg = table.unpack(arg)
assert(bypass_arg, "usage: session.lua STEP LIBDIR DIR NAME FORMAT VALUES BYPASS")
local wav = dofile(libdir .. "/wav.lua")

local values = {}
for v in values_arg:gmatch("[^,]+") do values[#values + 1] = tonumber(v) end
assert(#values == 5, "five parameter values expected")
local bypass = bypass_arg == "1"

-- The parameters as Ardour shows each format's: label, lower and upper end, default, switch. The
-- VST 2.4 interface gives a host 0..1 values and names cut to 7 characters; the VST3 gives full
-- names, the parameters' own units, its switches as one step, and the bypass as a parameter. The
-- LV2 gives its control input ports: the parameters in their own units (the record speed an
-- integer enumeration, no switch) and the `enabled` port, Ardour's bypass, set while the plug-in
-- runs. Its output ports (latency, meters) are no parameters a user sets and are left out here.
local expected = {
  vst2 = {{"ORN's v", 0, 1, 0, false}, {"L/R Flu", 0, 1, 1, false}, {"Flutter", 0, 1, 0.35, false},
          {"1 Outpu", 0, 1, 0.1, false}, {"1 Envel", 0, 1, 1, false}},
  vst3 = {{"Record speed", 0, 1, 0, true}, {"L/R flutter linked", 0, 1, 1, true},
          {"Flutter depth", 0, 1000, 350, false}, {"Noise level", 0, 10, 1, false},
          {"Noise gate", 0, 1, 1, true}, {"Bypass", 0, 1, 0, true}},
  lv2 = {{"Record speed", 0, 1, 0, false}, {"L/R flutter linked", 0, 1, 1, true},
         {"Flutter depth", 0, 1000, 350, false}, {"Noise level", 0, 10, 1, false},
         {"Noise gate", 0, 1, 1, true}, {"Enabled", 0, 1, 1, true}},
}
-- The value of the format's own bypass parameter (the sixth) when bypassed and when not; none for
-- the VST 2.4, which Ardour takes out of the signal instead. The LV2's port says "enabled", so its
-- sense is the VST3's turned round.
local bypass_param = {vst3 = {[true] = 1, [false] = 0}, lv2 = {[true] = 0, [false] = 1}}

local plugin_type, plugin_name
if format == "vst2" then
  plugin_type, plugin_name = ARDOUR.PluginType.LXVST, "KORVALDEN - Velmora - 20241113"
elseif format == "vst3" then
  plugin_type, plugin_name = ARDOUR.PluginType.VST3, "Velmora"
elseif format == "lv2" then
  plugin_type, plugin_name = ARDOUR.PluginType.LV2, "Velmora"
else
  error("unknown format " .. tostring(format))
end

-- A failure is raised as an error; the end of the file reports it and closes the session, since
-- the interpreter would otherwise stay waiting with the session open.
local function fail(msg) error(msg, 0) end

-- Lets the engine run for a moment, so that values set from here reach the plug-in's processor
-- (a VST3 processor hears them only through the process calls) before anything is saved.
local function run_engine()
  ARDOUR.LuaAPI.usleep(500000)
end

-- Saves and closes the session, once Lua holds none of its objects: a track that the collector
-- frees after the session closed unregisters its ports from an engine that is gone, and the
-- interpreter crashes on its way out. The steps keep their objects in functions that have returned.
local function save_and_close()
  collectgarbage()
  collectgarbage()
  Session:save_state("", false, false, false, false, false)
  close_session()
end

local function the_plugin()
  for r in Session:get_routes():iter() do
    if r:name() == "Velmora" then
      local p = r:nth_plugin(0)
      if p:isnil() then fail("the track has no plug-in") end
      return r, p
    end
  end
  fail("no track named Velmora")
end

-- 1. A new session: the track, the plug-in, its values.
local function configure()
  if not create_session(dir, name, wav.rate) then error("cannot create session " .. dir) end
  local tracks = Session:new_audio_track(2, 2, nil, 1, "Velmora", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true)
  local track = tracks:front()
  local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_name, plugin_type, "")
  if proc:isnil() then fail("Ardour does not know the " .. format .. " plug-in '" .. plugin_name .. "'") end
  if not track:add_processor_by_index(proc, 0, nil, true) then fail("cannot insert the plug-in") end
  local plug = proc:to_plugininsert():plugin(0)
  local want = expected[format]
  local shown = {}
  -- Every VST parameter is a control input; an LV2's audio and output ports are numbered among them.
  for i = 0, plug:parameter_count() - 1 do
    if plug:parameter_is_control(i) and plug:parameter_is_input(i) then
      local _, d = plug:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
      d = d[2]
      shown[#shown + 1] = string.format("%d '%s' [%g..%g, default %g%s]", i, plug:parameter_label(i),
                                        d.lower, d.upper, d.normal, d.toggled and ", switch" or "")
      local w = want[#shown]
      if not w or plug:parameter_label(i) ~= w[1] or math.abs(d.lower - w[2]) > 1e-6 or math.abs(d.upper - w[3]) > 1e-6
         or math.abs(d.normal - w[4]) > 1e-6 or d.toggled ~= w[5] then
        fail("parameter " .. shown[#shown] .. " is not what the plug-in declares")
      end
    end
  end
  print(format .. " parameters as Ardour shows them: " .. table.concat(shown, "; "))
  if #shown ~= #want then fail("the plug-in shows " .. #shown .. " parameters, not " .. #want) end
  for i = 1, 5 do
    if not ARDOUR.LuaAPI.set_processor_param(proc, i - 1, values[i]) then fail("cannot set parameter " .. (i - 1)) end
  end
  -- Played a moment, then bypassed, as a user would: a processor that never ran has not heard the
  -- values. Ardour's bypass of a plug-in with a bypass parameter (the VST3's, the LV2's `enabled`
  -- port) sets that parameter and keeps the plug-in running; one without (the VST 2.4) is taken
  -- out of the signal.
  run_engine()
  if bypass then
    proc:to_plugininsert():enable(false)
    run_engine()
  end
end

local function create()
  configure()
  save_and_close()
  -- 2. The region: the test signal as a copied import leaves it, one mono file a channel in the
  -- session's audio folder, and the session range over it.
  local channels, frames = wav.tones()
  local audio = dir .. "/interchange/" .. name .. "/audiofiles/"
  wav.write(audio .. "tones%L.wav", {channels[1]}, wav.rate)
  wav.write(audio .. "tones%R.wav", {channels[2]}, wav.rate)

  local file = dir .. "/" .. name .. ".ardour"
  local f = assert(io.open(file, "rb"))
  local xml = f:read("a")
  f:close()
  local counter = tonumber(xml:match('id%-counter="(%d+)"'))
  local function next_id() counter = counter + 1; return tostring(counter) end
  local left_id, right_id, whole_id, region_id, range_id = next_id(), next_id(), next_id(), next_id(), next_id()
  xml = xml:gsub('id%-counter="%d+"', 'id-counter="' .. (counter + 1) .. '"', 1)
  -- Ardour 7 keeps time as superclock ticks, 282240000 a second.
  local len = "a" .. math.tointeger(frames * (282240000 // wav.rate))
  local function source(id, file_name, ch)
    return string.format('    <Source name="%s" type="audio" flags="" id="%s" captured-for="" take-id="" '
      .. 'channel="%d" origin="tones.wav" natural-position="a0"/>\n', file_name, id, ch)
  end
  local function region(id, whole)
    return string.format('<Region name="tones%s" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" '
      .. 'whole-file="%d" import="1" external="0" hidden="0" position-locked="0" start="a0" length="%s@a0" '
      .. 'sync-position="a0" ancestral-start="a0" ancestral-length="%s@a0" stretch="1" shift="1" layering-index="0" '
      .. 'envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="1" fade-out-active="1" '
      .. 'scale-amplitude="1" id="%s" type="audio" first-edit="nothing" source-0="%s" source-1="%s" '
      .. 'master-source-0="%s" master-source-1="%s" channels="2"/>',
      whole and "" or ".1", whole and 1 or 0, len, len, id, left_id, right_id, left_id, right_id)
  end
  local n
  xml, n = xml:gsub("<Sources/>", function()
    return "<Sources>\n" .. source(left_id, "tones%L.wav", 0) .. source(right_id, "tones%R.wav", 0) .. "  </Sources>"
  end, 1)
  assert(n == 1, "no empty Sources element in the saved session")
  xml, n = xml:gsub("<Regions/>", function() return "<Regions>\n    " .. region(whole_id, true) .. "\n  </Regions>" end, 1)
  assert(n == 1, "no empty Regions element in the saved session")
  xml, n = xml:gsub("<Locations/>", function()
    return '<Locations>\n    <Location id="' .. range_id .. '" name="session" start="a0" end="' .. len
      .. '" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n  </Locations>'
  end, 1)
  assert(n == 1, "no empty Locations element in the saved session")
  xml, n = xml:gsub('(<Playlist [^>]-name="Velmora" type="audio"[^>]-)/>', function(head)
    return head .. ">\n      " .. region(region_id, false) .. "\n    </Playlist>"
  end, 1)
  assert(n == 1, "no empty playlist of the track in the saved session")
  f = assert(io.open(file, "wb"))
  f:write(xml)
  f:close()
end

-- 3. Reopened: the region is there, the values and the bypass came back, the engine runs.
local function check()
  local frames = wav.frames

  if not load_session(dir, name) then error("cannot reopen session " .. dir) end
  local route, p = the_plugin()
  local playlist = route:to_track():playlist()
  local regions = {}
  for r in playlist:region_list():iter() do regions[#regions + 1] = r end
  if #regions ~= 1 then fail("the reopened track has " .. #regions .. " regions") end
  local region_len = regions[1]:length():samples()
  if region_len ~= frames then fail("the reopened region is " .. region_len .. " samples, not " .. frames) end
  local range = Session:locations():session_range_location()
  if not range or range:length():samples() ~= frames then fail("the reopened session has no session range of " .. frames) end
  local got = {}
  for i = 1, 5 do
    local v = ARDOUR.LuaAPI.get_processor_param(p, i - 1, true)
    got[#got + 1] = string.format("%.6g", v)
    if math.abs(v - values[i]) > 1e-6 then
      fail(string.format("parameter %d reopened as %.9g, saved as %.9g", i - 1, v, values[i]))
    end
  end
  local enabled = p:to_plugininsert():enabled()
  if enabled == bypass then
    fail("the plug-in reopened " .. (enabled and "enabled" or "bypassed") .. ", saved " .. (bypass and "bypassed" or "enabled"))
  end
  -- The VST3 and the LV2 carry their bypass as a parameter of their own, which Ardour's bypass sets.
  if bypass_param[format] then
    local b = ARDOUR.LuaAPI.get_processor_param(p, 5, true)
    if b ~= bypass_param[format][bypass] then fail("the plug-in's bypass parameter reopened as " .. b) end
  end
  print(string.format("reopened %s: %s, values %s, %s", format, p:name(), table.concat(got, " "),
                      enabled and "enabled" or "bypassed"))
  run_engine()
end

local function reopen()
  check()
  save_and_close()
end

assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
local steps = {create = create, reopen = reopen}
assert(steps[step], "unknown step " .. tostring(step))
local ok, err = pcall(steps[step])
if not ok then
  print("FAIL: " .. tostring(err))
  collectgarbage()
  collectgarbage()
  if Session then close_session() end
  os.exit(1)
end
print("ok")
