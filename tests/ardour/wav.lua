-- WAV files as the Ardour checks need them, in plain Lua 5.3 (the interpreter ardour7-lua runs):
-- the deterministic test signal, 32-bit float files written and read (16/24/32-bit integer read
-- too), and the comparisons between an export and what it should equal.
local M = {}

M.rate = 48000
M.frames = 108000  -- 2.25 s

-- Tone bursts between silences, a different pitch on each side, so a channel swap, a lost
-- channel or a shift in time all show. Every value is a float32 the file holds exactly; it starts
-- and ends in silence, so region fades and the export's edges touch nothing. The levels stay well
-- inside -1..1, where the plug-in's clip changes nothing.
function M.tones()
  local r = M.rate
  local bursts = {  -- start (s), length (s), left Hz, right Hz, level
    {0.25, 0.50, 440, 660, 0.5},
    {1.00, 0.30, 1000, 1500, 0.3},
    {1.50, 0.40, 220, 330, 0.6},
  }
  local frames = M.frames
  local left, right = {}, {}
  for i = 1, frames do left[i], right[i] = 0.0, 0.0 end
  for _, b in ipairs(bursts) do
    local first, count = math.floor(b[1] * r), math.floor(b[2] * r)
    local ramp = math.floor(0.005 * r)  -- 5 ms raised-cosine edges: no clicks
    for n = 0, count - 1 do
      local g = 1.0
      if n < ramp then g = 0.5 - 0.5 * math.cos(math.pi * n / ramp)
      elseif n >= count - ramp then g = 0.5 - 0.5 * math.cos(math.pi * (count - 1 - n) / ramp) end
      local t = n / r
      left[first + n + 1] = string.unpack("<f", string.pack("<f", b[5] * g * math.sin(2 * math.pi * b[3] * t)))
      right[first + n + 1] = string.unpack("<f", string.pack("<f", b[5] * g * math.sin(2 * math.pi * b[4] * t)))
    end
  end
  return {left, right}, frames
end

-- channels: a list of equally long sample lists.
function M.write(path, channels, rate)
  local nch, frames = #channels, #channels[1]
  local parts = {}
  for i = 1, frames do
    for c = 1, nch do parts[#parts + 1] = string.pack("<f", channels[c][i]) end
  end
  local data = table.concat(parts)
  local fmt = string.pack("<I2I2I4I4I2I2", 3, nch, rate, rate * nch * 4, nch * 4, 32)
  local f = assert(io.open(path, "wb"))
  f:write("RIFF", string.pack("<I4", 4 + 8 + #fmt + 8 + #data), "WAVE",
          "fmt ", string.pack("<I4", #fmt), fmt, "data", string.pack("<I4", #data), data)
  f:close()
end

-- The file's chunks, in order: a list of {id, body}.
function M.chunks(path)
  local f = assert(io.open(path, "rb"))
  local s = f:read("a")
  f:close()
  assert(s:sub(1, 4) == "RIFF" and s:sub(9, 12) == "WAVE", path .. ": not a RIFF WAVE file")
  local list, pos = {}, 13
  while pos + 8 <= #s do
    local size = string.unpack("<I4", s, pos + 4)
    list[#list + 1] = {s:sub(pos, pos + 3), s:sub(pos + 8, pos + 7 + size)}
    pos = pos + 8 + size + (size % 2)
  end
  return list
end

-- Returns channels (lists of doubles), rate. Fails on anything it cannot read exactly.
function M.read(path)
  local tag, nch, rate, bits, data
  for _, chunk in ipairs(M.chunks(path)) do
    local id, body = chunk[1], chunk[2]
    if id == "fmt " then
      tag, nch, rate = string.unpack("<I2I2I4", body)
      bits = string.unpack("<I2", body, 15)
      if tag == 0xFFFE then tag = string.unpack("<I2", body, 25) end
    elseif id == "data" then
      data = body
    end
  end
  assert(tag and data, path .. ": no fmt or data chunk")
  local code
  if tag == 3 and bits == 32 then code = "<f"
  elseif tag == 1 and bits == 16 then code = "<i2"
  elseif tag == 1 and bits == 24 then code = "<i3"
  elseif tag == 1 and bits == 32 then code = "<i4"
  else error(path .. ": unsupported sample format " .. tag .. "/" .. bits) end
  local scale = (tag == 3) and 1.0 or 1.0 / (1 << (bits - 1))
  local width = bits // 8
  local frames = #data // (width * nch)
  local ch = {}
  for c = 1, nch do ch[c] = {} end
  local p = 1
  for i = 1, frames do
    for c = 1, nch do
      ch[c][i] = string.unpack(code, data, p) * scale
      p = p + width
    end
  end
  return ch, rate
end

-- The lag of b against a (b[i + lag] ~ a[i]) that maximises their normalised cross-correlation,
-- searched over -span..span on a window around the first sample of a above `onset`: the silence
-- before the first burst and the burst's start make the peak unique, and the normalisation keeps
-- a window that slides further into the steady tone from scoring higher.
function M.lag(a, b, span, onset)
  local first
  for i = 1, #a do if math.abs(a[i]) > onset then first = i break end end
  assert(first, "the reference never rises above " .. onset)
  local lo, hi = math.max(1, first - 1024), math.min(#a, first + 3072)
  local best, bestlag = -math.huge, nil
  for lag = -span, span do
    local acc, aa, bb = 0.0, 0.0, 0.0
    for i = lo, hi do
      local j = i + lag
      if j >= 1 and j <= #b then
        acc = acc + a[i] * b[j]
        aa = aa + a[i] * a[i]
        bb = bb + b[j] * b[j]
      end
    end
    local r = (aa > 0 and bb > 0) and acc / math.sqrt(aa * bb) or 0
    if r > best then best, bestlag = r, lag end
  end
  return bestlag
end

-- Largest |a[i] - b[i + lag]| over the frames both have, and how many frames that was.
function M.max_error(a, b, lag)
  local worst, n = 0.0, 0
  for i = 1, #a do
    local j = i + lag
    if j >= 1 and j <= #b then
      local d = math.abs(a[i] - b[j])
      if d > worst then worst = d end
      n = n + 1
    end
  end
  return worst, n
end

function M.rms_difference(a, b)
  local acc = 0.0
  for i = 1, math.min(#a, #b) do local d = a[i] - b[i]; acc = acc + d * d end
  return math.sqrt(acc / math.min(#a, #b))
end

return M
