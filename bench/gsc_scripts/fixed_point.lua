-- A random walk in 16.16 fixed point: a small multiplicative generator drives the steps, which are scaled,
-- damped and wrapped with integer multiplies, shifts and remainders. The script's arithmetic shifts are
-- floored divisions here, written so that LuaJIT runs the same program.
local n = 100000 * tonumber(arg[1] or 1)
local seed = 12345
local pos = 0
local vel = 0
local crossings = 0
for i = 0, n - 1 do
  seed = seed * 75 % 65537
  local step = seed % 4096 - 2048
  vel = math.floor(vel * 15 / 16) + math.floor(step / 4)
  pos = pos + vel
  if pos > 655360 or pos < -655360 then
    pos = math.fmod(pos, 655360)
    crossings = crossings + 1
  end
end
print(crossings .. " " .. math.floor(pos / 65536))
