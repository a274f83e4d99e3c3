-- Remainders and quotients of negative numbers and by negative divisors, which keep the dividend's sign and
-- truncate: a walk that swings either side of zero, split by positive and negative divisors and put back
-- together. Lua's own remainder and floor division take the divisor's sign, so the script's are written
-- with math.fmod and a quotient rounded toward zero.
local n = 100000 * tonumber(arg[1] or 1)
local fmod = math.fmod
local v = 1
local sum = 0
local spread = 0
local negative = 0
local broken = 0
for i = 0, n - 1 do
  v = fmod(v * 75 + 74, 65537) - 32768
  local r = fmod(v, -97)
  local q = v / -97
  if q < 0 then q = math.ceil(q) else q = math.floor(q) end
  if q * -97 + r ~= v then broken = broken + 1 end
  if r < 0 then negative = negative + 1 end
  sum = fmod(sum + r * 3 - q, 1000003)
  spread = fmod(spread + fmod(v, 1000) - fmod(i, -13) + fmod(-v, 7), -100003)
end
print(sum .. " " .. spread .. " " .. negative .. " " .. broken .. " " .. v)
