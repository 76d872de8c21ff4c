-- Checks on Ardour's exports, against the test signal or against each other:
--   ardour7-lua compare.lua LIBDIR null EXPORT TOLERANCE   the export is the test signal: found at
--                                                          lag 0 by cross-correlation, within TOLERANCE
--   ardour7-lua compare.lua LIBDIR changed EXPORT          the export is not the test signal (the
--                                                          plug-in's noise and flutter are in it)
--   ardour7-lua compare.lua LIBDIR same A B                two exports equal sample for sample
--   ardour7-lua compare.lua LIBDIR differs A B             two exports differ (the noise of two
--                                                          unseeded runs)
--   ardour7-lua compare.lua LIBDIR identical A B           two exports bit-identical: every chunk
--                                                          byte for byte, but for the time stamp
--                                                          libsndfile puts in a float file's PEAK chunk
-- Prints what it measured; a mismatch prints FAIL and ends with status 1.
local libdir, what = arg[1], arg[2]
local wav = dofile(libdir .. "/wav.lua")

local function fail(msg)
  print("FAIL: " .. msg)
  os.exit(1)
end

local function load(path)
  local ch, rate = wav.read(path)
  if rate ~= wav.rate then fail(path .. ": " .. rate .. " Hz, not " .. wav.rate) end
  if #ch ~= 2 then fail(path .. ": " .. #ch .. " channels, not 2") end
  return ch
end

if what == "null" then
  local path, tolerance = arg[3], tonumber(arg[4])
  local input = wav.tones()
  local out = load(path)
  if #out[1] ~= wav.frames then fail(path .. ": " .. #out[1] .. " frames, not " .. wav.frames) end
  local worst = 0.0
  for c = 1, 2 do
    local lag = wav.lag(input[c], out[c], 2048, 0.01)
    local err = wav.max_error(input[c], out[c], 0)
    print(string.format("%s channel %d: lag %d samples, max error at lag 0 %.3g", path, c, lag, err))
    if lag ~= 0 then fail(string.format("channel %d is %d samples late: latency not compensated", c, lag)) end
    if err > worst then worst = err end
  end
  if worst > tolerance then fail(string.format("max error %.3g exceeds %.3g", worst, tolerance)) end
elseif what == "changed" then
  local path = arg[3]
  local input = wav.tones()
  local out = load(path)
  for c = 1, 2 do
    local rms = wav.rms_difference(input[c], out[c])
    print(string.format("%s channel %d: RMS difference from the input %.3g", path, c, rms))
    if rms < 1e-3 then fail(string.format("channel %d is the input unchanged: the plug-in did nothing", c)) end
  end
elseif what == "same" then
  local a, b = load(arg[3]), load(arg[4])
  if #a[1] ~= #b[1] then fail(string.format("%d frames against %d", #a[1], #b[1])) end
  for c = 1, 2 do
    local err, n = wav.max_error(a[c], b[c], 0)
    local first
    for i = 1, n do if a[c][i] ~= b[c][i] then first = i - 1 break end end
    print(string.format("channel %d: %d frames, max difference %.3g", c, n, err))
    if first then fail(string.format("channel %d differs from frame %d on (%.9g against %.9g)", c, first,
                                     a[c][first + 1], b[c][first + 1])) end
  end
elseif what == "differs" then
  local a, b = load(arg[3]), load(arg[4])
  local worst = 0.0
  for c = 1, 2 do
    local err = wav.max_error(a[c], b[c], 0)
    if err > worst then worst = err end
  end
  print(string.format("max difference %.3g", worst))
  if worst == 0 then fail("the two exports are the same") end
elseif what == "identical" then
  local a, b = wav.chunks(arg[3]), wav.chunks(arg[4])
  if #a ~= #b then fail(string.format("%d chunks against %d", #a, #b)) end
  for i = 1, #a do
    local id, x, y = a[i][1], a[i][2], b[i][2]
    if id ~= b[i][1] then fail(string.format("chunk %d is '%s' against '%s'", i, id, b[i][1])) end
    if id == "PEAK" then x, y = x:sub(1, 4) .. x:sub(9), y:sub(1, 4) .. y:sub(9) end
    if x ~= y then
      local at
      for k = 1, math.max(#x, #y) do if x:byte(k) ~= y:byte(k) then at = k - 1 break end end
      fail(string.format("chunk '%s' differs from its byte %d on", id, at))
    end
    print(string.format("chunk '%s': %d bytes, identical", id, #x))
  end
end
print("ok")
